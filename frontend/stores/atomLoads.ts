// Atoms read from the database joining the atoms store: at start-up, and when
// a session is opened again while changes of it may still be on their way.
import type { Atom } from '../data/records'
import { finitePosition, positionOf, type PointMap } from '../map/point'
import type { AtomMemory } from './atomMemory'
import type { AtomRecordWrites } from './atomRecordWrites'
import { logFailure } from './storedWrites'

/** What memory holds when a session's atoms are asked for from the database. */
export interface LoadMark {
  list: readonly Atom[]
  places: PointMap
}

export function createAtomLoads(memory: AtomMemory, writes: AtomRecordWrites) {
  const { atoms, positions, addAtoms, clearSession } = memory

  /**
   * Adds atoms read from the database. An atom stored without a place (a
   * database from before places were stored) is placed, and the place it got
   * is stored, so it stands there again at the next start.
   */
  function addLoadedAtoms(list: Atom[]): void {
    const unplaced = list.filter((a) => !finitePosition(a))
    addAtoms(list)
    if (unplaced.length > 0) writes.writeWhole(unplaced).catch(logFailure('[kavri:db] saveAtoms'))
  }

  const markLoad = (): LoadMark => ({ list: atoms.value, places: positions.value })

  /**
   * Puts a session's atoms as the database gave them in place of those in
   * memory (`mark` taken when they were asked for). What changed in memory
   * since then stays as memory has it: its writes were started after the read,
   * so the database will hold it too. A change is a record or a place that is
   * not the one held at the mark (records and places are replaced, never
   * changed), an atom added, or an atom taken off. So does what the database
   * may not hold yet (a write of it failed, or a deletion not yet stored):
   * memory keeps it, and it is written (or deleted) again after the read.
   */
  function reloadSession(sessionId: string, loaded: Atom[], mark: LoadMark): void {
    const then = new Map<string, Atom>()
    for (const a of mark.list) if (a.session_id === sessionId) then.set(a.id, a)
    const now = atoms.value.filter((a) => a.session_id === sessionId)
    const places = positions.value
    const changed = now.filter((a) => then.get(a.id) !== a || mark.places.get(a.id) !== places.get(a.id) || writes.isUnwritten(a.id))
    const nowIds = new Set(now.map((a) => a.id))
    const deleting = writes.deletionPending()
    const taken = new Set([...then.keys()].filter((id) => !nowIds.has(id)))
    const undeleted = loaded.filter((a) => deleting.has(a.id) && !nowIds.has(a.id)).map((a) => a.id)
    for (const id of undeleted) taken.add(id)
    const keep = new Set(changed.map((a) => a.id))
    const stored = loaded.filter((a) => !keep.has(a.id) && !taken.has(a.id))
    const kept = changed.map((a) => {
      const p = positionOf(places, a.id)
      return p ? { ...a, x: p.x, y: p.y } : { ...a }
    })
    clearSession(sessionId)
    addLoadedAtoms(stored)
    addAtoms(kept)
    const unwritten = kept.filter((a) => writes.isUnwritten(a.id) && !a.error)
    if (unwritten.length > 0) writes.writeWhole(unwritten).catch(logFailure('[kavri:db] saveAtoms'))
    if (undeleted.length > 0) writes.deleteStored(undeleted).catch(logFailure('[kavri:db] deleteAtoms'))
  }

  return { addLoadedAtoms, markLoad, reloadSession }
}
