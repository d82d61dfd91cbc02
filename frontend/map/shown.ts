// Which atoms the map shows: the active session's atoms, noise atoms only when
// noise is included, and of those every atom outside folded branches, or in
// head mode the head's branch alone.
import type { Atom } from '../data/records'
import { descendantsOf, type ChildIndex } from './tree'

/** Whether the atom is one of the session's that the map may show: noise atoms only when noise is included. */
const ofSession = (sessionId: string, includeNoise: boolean) => (a: Atom) =>
  a.session_id === sessionId && (includeNoise || !a.noise)

/** The active session's atoms, without noise atoms unless noise is included. */
export function sessionAtomsOf(atoms: readonly Atom[], sessionId: string | null, includeNoise: boolean): Atom[] {
  if (sessionId === null) return []
  return atoms.filter(ofSession(sessionId, includeNoise))
}

/**
 * True when the active session has an atom on the canvas, without building the
 * shown list. Outside head mode every root of the session is shown (folds hide
 * only descendants), so any atom of the session counts; in head mode only the
 * head's branch is shown, so the head itself must be one of the session's atoms.
 */
export function hasShownAtoms(
  atoms: readonly Atom[],
  sessionId: string | null,
  includeNoise: boolean,
  headAtomId: string | null,
): boolean {
  if (sessionId === null) return false
  const counts = ofSession(sessionId, includeNoise)
  if (headAtomId === null) return atoms.some(counts)
  return atoms.some((a) => a.id === headAtomId && counts(a))
}

/**
 * The atoms drawn: in head mode the head and its descendants (folds are not
 * applied; nothing when the head is not among the atoms); otherwise every atom
 * except the descendants of folded atoms.
 */
export function shownAtomsOf(
  atoms: readonly Atom[],
  index: ChildIndex,
  headId: string | null,
  collapsed: ReadonlySet<string>,
): Atom[] {
  if (headId !== null) {
    const head = atoms.find((a) => a.id === headId)
    return head ? [head, ...descendantsOf(head.id, index)] : []
  }
  if (collapsed.size === 0) return [...atoms]
  const hidden = new Set<string>()
  for (const id of collapsed) {
    if (hidden.has(id)) continue
    for (const d of descendantsOf(id, index)) hidden.add(d.id)
  }
  return atoms.filter((a) => !hidden.has(a.id))
}
