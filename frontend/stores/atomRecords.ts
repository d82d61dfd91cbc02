// Plain helpers of the atoms store: the records it makes, how raw texts are
// compared, and the depth renumbering of a subtree after a change of parent.
import { errorText } from '../api/errorText'
import { newAtom, type Atom } from '../data/records'

export const NEW_ATOM_TITLE = 'New atom'
export const ERROR_ATOM_TITLE = 'Error'

/** A console logger for a write that is not awaited. */
export function logFailure(label: string) {
  return (e: unknown) => {
    console.error(label, e)
  }
}

/** The set with the id in it (on) or out of it; the same set when nothing changes. */
export function withSet(set: ReadonlySet<string>, id: string, on: boolean): ReadonlySet<string> {
  if (set.has(id) === on) return set
  const next = new Set(set)
  if (on) next.add(id)
  else next.delete(id)
  return next
}

/** The record an insert makes: "New atom", empty body, parsed, no colour. */
export function blankAtom(sessionId: string, parentId: string | null, depth: number): Atom {
  return newAtom({ session_id: sessionId, title: NEW_ATOM_TITLE, parent_id: parentId, depth, children_parsed: true })
}

/** The unsaved root that shows a failure in a session. */
export function errorAtom(sessionId: string, error: unknown): Atom {
  return newAtom({ session_id: sessionId, title: ERROR_ATOM_TITLE, body: errorText(error), error: true })
}
