// The records the map's own edits make, on the one factory of new atoms: the
// blank atom of an insert, the root the analysis dialog adds, and the unsaved
// atom that shows a failure.
import { newAtom, type Atom } from '../data/records'

export const NEW_ATOM_TITLE = 'New atom'
export const ERROR_ATOM_TITLE = 'Error'

/** The record an insert makes: "New atom", empty body, parsed, no colour. */
export function blankAtom(sessionId: string, parentId: string | null, depth: number): Atom {
  return newAtom({ session_id: sessionId, title: NEW_ATOM_TITLE, parent_id: parentId, depth, children_parsed: true })
}

/** A parsed root with the given title and body, as the analysis dialog adds one. */
export function independentAtom(sessionId: string, title: string, body: string): Atom {
  return newAtom({ session_id: sessionId, title, body, children_parsed: true })
}

/** The unsaved root that shows a failure in a session, `message` as its body. */
export function errorAtom(sessionId: string, message: string): Atom {
  return newAtom({ session_id: sessionId, title: ERROR_ATOM_TITLE, body: message, error: true })
}
