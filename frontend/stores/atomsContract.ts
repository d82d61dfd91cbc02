// What the data code (start-up, session import) needs of the atoms store.
// The atoms store satisfies this interface; the callers receive it as an
// argument, so this code does not depend on how that store is built.
//
// For undo and redo the atoms store writes a travelled-to state with
// `writeAtomsChanges` (data/db.ts), which deletes and writes what differs from
// the map on screen in one transaction; the history's snapshot records are
// frozen, so copy them before putting them back into the store.
import type { Atom } from '../data/records'
import type { PointMap } from '../map/point'

export interface AtomsStoreContract {
  /** Every atom held in memory, in the order they were added. */
  readonly atoms: readonly Atom[]
  /** Where each atom is drawn (the top-left of its card, in field coordinates); the authority for an atom's place. */
  readonly positions: PointMap
  /**
   * Appends the atoms; those without both x and y are placed and get the
   * placed x and y (in `positions`, and in the records).
   */
  addAtoms(atoms: Atom[]): void
  /**
   * Adds atoms read from the database, as addAtoms does; the place given to an
   * atom stored without one is stored.
   */
  addLoadedAtoms(atoms: Atom[]): void
  /** Removes one session's atoms and their positions from memory. */
  clearSession(sessionId: string): void
  /** Empties the undo history and records the present state as its base. */
  resetHistory(): void
}
