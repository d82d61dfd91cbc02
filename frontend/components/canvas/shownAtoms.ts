// Whether the canvas shows any card, without building the shown list itself.
import type { Atom } from '../../data/records'

/**
 * True when the active session has an atom on the canvas. Outside head mode every
 * root of the session is shown (folds hide only descendants), so any atom of the
 * session counts; in head mode only the head's subtree is shown, so the head itself
 * must be one of the session's atoms. Noise atoms count only when noise is included.
 */
export function hasShownAtoms(
  atoms: readonly Atom[],
  sessionId: string | null,
  includeNoise: boolean,
  headAtomId: string | null,
): boolean {
  if (sessionId === null) return false
  const counts = (a: Atom) => a.session_id === sessionId && (includeNoise || !a.noise)
  if (headAtomId === null) return atoms.some(counts)
  return atoms.some((a) => a.id === headAtomId && counts(a))
}
