// The writes of the atoms store's records and places through the database
// layer: whole records, deletions, an expansion's atoms with its parsed mark,
// one atom's place, and the deletions and records of an undo or redo state.
//
// Every write is started when its change is made in memory, so the database
// (whose operations run in the order they were started) takes the changes in
// the order the screen took them. A write that fails is followed by a write of
// the whole map, which brings the database back to what is on screen.
import {
  deleteAtoms,
  saveAtomPosition,
  saveAtoms,
  saveExpansion,
  writeAtomsChanges,
  writeAtomsWhole,
  type WholeAtoms,
} from '../data/db'
import { atomValues, type Atom } from '../data/records'
import { positionOf, type PointMap } from '../map/point'
import type { AtomMemory } from './atomMemory'
import { createDeletionLedger, logFailure, rewriteAfterFailure } from './storedWrites'

/** Whether two atoms are stored as the same row. */
export function sameRow(a: Atom, b: Atom): boolean {
  const va = atomValues(a)
  const vb = atomValues(b)
  return va.every((v, i) => v === vb[i])
}

/** The record as it is written whole with the places of a positions map: x and y of its entry when it has one. */
export function forWriteAt(a: Atom, places: PointMap): Atom {
  const p = positionOf(places, a.id)
  const out = p ? { ...a, x: p.x, y: p.y } : { ...a }
  delete out.unstructured
  delete out.error
  return out
}

export type AtomRecordWrites = ReturnType<typeof createAtomRecordWrites>

export function createAtomRecordWrites(memory: AtomMemory) {
  const { atoms, positions, atomById, find } = memory

  /**
   * Atoms whose record in memory differs from what was last written for them
   * (a change made in memory only, as dismissing an unstructured atom): undo
   * and redo write them whatever else changed. Not reactive.
   */
  const unwritten = new Set<string>()
  const markUnwritten = (id: string) => {
    unwritten.add(id)
  }
  const isUnwritten = (id: string): boolean => unwritten.has(id)

  /** Atoms taken off the map whose deletion may not have reached the database: a write of the whole map deletes them again. */
  const deleting = createDeletionLedger()

  /** The whole map as it is in memory now: the atoms to delete again, and every atom with its place. */
  function wholeMap(): WholeAtoms & { turn: number } {
    const held = atomById.value
    const { ids, turn } = deleting.pending((id) => held.has(id))
    return { removed: ids, atoms: atoms.value.filter((a) => !a.error).map((a) => forWriteAt(a, positions.value)), turn }
  }

  /** The whole map reached the database as `written` holds it. */
  function wroteWholeMap(written: WholeAtoms & { turn: number }): void {
    deleting.storedUpTo(written.removed, written.turn)
    for (const a of written.atoms) unwritten.delete(a.id)
  }

  /**
   * Watches a write of this store: when it fails, the whole map is written
   * after it, as memory holds it when that write's turn comes, and the atoms
   * it wrote (`ids`) count as unwritten until a later write stores them.
   * Returns the write, whose failure still reaches the caller.
   */
  function watched<T>(write: Promise<T>, ids: readonly string[] = []): Promise<T> {
    write.catch(() => {
      for (const id of ids) unwritten.add(id)
    })
    return rewriteOnFailure(write)
  }

  const rewriteOnFailure = rewriteAfterFailure(async (atTurn) => {
    let written: ReturnType<typeof wholeMap> | null = null
    await writeAtomsWhole(() => {
      atTurn()
      written = wholeMap()
      return written
    })
    if (written) wroteWholeMap(written)
  }, '[kavri:db] saveAtoms')

  /** Writes records whole, each with the x and y of its positions entry; error atoms are left out. */
  function writeWhole(list: readonly Atom[]): Promise<void> {
    const records = list.filter((a) => !a.error)
    const ids = records.map((a) => a.id)
    return watched(saveAtoms(records.map((a) => forWriteAt(a, positions.value))), ids).then(() => {
      // Stored as memory holds them, unless they changed since.
      for (const a of records) if (find(a.id) === a) unwritten.delete(a.id)
    })
  }

  /** Deletes stored atoms taken off the map; a later write of the whole map deletes them again if this fails. */
  function deleteStored(ids: readonly string[]): Promise<void> {
    const turn = deleting.note(ids)
    return watched(deleteAtoms(ids)).then(() => deleting.stored(ids, turn))
  }

  /**
   * Writes what an expansion of `expanded` found, together with the mark that
   * its children are parsed (an error atom gets no mark).
   */
  function writeExpansion(children: readonly Atom[], expanded: Atom): Promise<void> {
    if (expanded.error) return writeWhole(children)
    const rows = children.filter((a) => !a.error).map((a) => forWriteAt(a, positions.value))
    return watched(saveExpansion(rows, expanded.id), [...rows.map((a) => a.id), expanded.id])
  }

  /** Writes one atom's place without waiting; an error atom is never written. */
  function storePosition(id: string, x: number, y: number): void {
    if (find(id)?.error) return
    watched(saveAtomPosition(id, x, y), [id]).catch(logFailure('[kavri:db] saveAtomPosition'))
  }

  /**
   * Writes a state put back by undo or redo in one transaction: the atoms
   * `removed` are deleted and the records `changed` (as written whole) are
   * written. A failure reaches the caller; the whole map is written after it.
   */
  async function writeState(removed: string[], changed: Atom[]): Promise<void> {
    const turn = deleting.note(removed)
    let whole: ReturnType<typeof wholeMap> | null = null
    await watched(
      writeAtomsChanges(removed, changed, () => {
        whole = wholeMap()
        return whole
      }),
      changed.map((a) => a.id),
    )
    deleting.stored(removed, turn)
    for (const a of changed) unwritten.delete(a.id)
    for (const id of removed) unwritten.delete(id)
    if (whole) wroteWholeMap(whole)
  }

  /** Atoms taken off the map whose deletion may not have reached the database. */
  function deletionPending(): ReadonlySet<string> {
    const held = atomById.value
    return new Set(deleting.pending((id) => held.has(id)).ids)
  }

  return {
    markUnwritten,
    deletionPending,
    isUnwritten,
    watched,
    writeWhole,
    deleteStored,
    writeExpansion,
    storePosition,
    writeState,
  }
}
