// The writes of the atoms store's records and places through the database
// layer: whole records, deletions, an expansion's atoms with its parsed mark,
// one atom's place, and the deletions and records of an undo or redo state.
//
// Every write is started when its change is made in memory, so the database
// (whose operations run in the order they were started) takes the changes in
// the order the screen took them. A write that fails is followed by a write of
// the whole map, which brings the database back to what is on screen: the rows
// of the sessions its atoms belong to first (so an atom of a session whose own
// write failed is stored with it, and blocks no other write), then the atoms,
// and the atoms written for a session not on screen that are not stored yet.
// A session's row may not be stored from the start of the write that brings it
// until a write that holds it is stored: until then every write of its atoms
// brings the row with it (as memory holds it), so none fails on the session's
// key while the row's own write waits, fails, or waits to be written again.
// An atom of a session deleted before the write's turn is left out of it.
import {
  deleteAtoms,
  deleteSessionWhole,
  saveAtomPosition,
  saveAtoms,
  saveExpansion,
  saveSessionAtoms,
  writeAtomsChanges,
  writeAtomsWhole,
  type AtomsAtTurn,
  type PlaceRow,
  type WholeAtoms,
} from '../data/db'
import { atomValues, type Atom, type Session } from '../data/records'
import { positionOf, type PointMap } from '../map/point'
import type { AtomMemory } from './atomMemory'
import { createDeletionLedger, logFailure, rewriteAfterFailure, type WriteStatus } from './storedWrites'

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

/**
 * `sessionOf` gives the session record memory holds (none for a session not
 * in memory); `status` hears of failed writes and of the whole map stored again.
 */
export function createAtomRecordWrites(
  memory: AtomMemory,
  sessionOf: (id: string) => Session | undefined,
  status?: WriteStatus,
) {
  const { atoms, positions, atomById, find } = memory

  /**
   * Atoms whose record in memory may differ from what was last written for
   * them (their last write failed): undo and redo write them whatever else
   * changed. Not reactive.
   */
  const unwritten = new Set<string>()
  const markUnwritten = (id: string) => {
    unwritten.add(id)
  }
  const isUnwritten = (id: string): boolean => unwritten.has(id)

  /** Atoms taken off the map whose deletion may not have reached the database: a write of the whole map deletes them again. */
  const deleting = createDeletionLedger()

  /**
   * Atoms written for a session that was not on screen (an answer or a page
   * arriving for it), not in memory, until they are stored: a write of the
   * whole map writes them too, and opening their session shows them.
   */
  const unheld = new Map<string, Atom>()
  /**
   * Sessions whose row may not be stored: a write of it was started and no
   * write holding it has been stored since. A write of the whole map writes
   * it, and so does every write of its atoms.
   */
  const unstoredSessions = new Set<string>()
  /** Sessions deleted in this run: their atoms are never written again. */
  const deletedSessions = new Set<string>()
  /** Deleted sessions whose deletion may not have reached the database: a write of the whole map deletes them again. */
  const undeletedSessions = new Set<string>()

  type WholeMap = WholeAtoms & { turn: number; unheldIds: string[] }

  /** The whole map as it is in memory now: the atoms to delete again, every atom with its place, and their sessions. */
  function wholeMap(): WholeMap {
    const held = atomById.value
    const { ids, turn } = deleting.pending((id) => held.has(id))
    for (const [id, a] of unheld) if (held.has(id) || deletedSessions.has(a.session_id)) unheld.delete(id)
    const unheldIds = [...unheld.keys()]
    const candidates = [
      ...atoms.value.filter((a) => !a.error && !deletedSessions.has(a.session_id)).map((a) => forWriteAt(a, positions.value)),
      ...unheld.values(),
    ]
    const sessionIds = [...new Set([...unstoredSessions, ...candidates.map((a) => a.session_id)])]
    const sessions = sessionIds.flatMap((id) => {
      const s = sessionOf(id)
      return s ? [{ ...s }] : []
    })
    // An atom of a session memory does not hold (gone, or never made) cannot be
    // stored: left out, it keeps no other atom from being stored.
    const known = new Set(sessions.map((s) => s.id))
    const list = candidates.filter((a) => known.has(a.session_id))
    return { removed: ids, atoms: list, turn, sessions, unheldIds, removedSessions: [...undeletedSessions] }
  }

  /**
   * What a write of atoms sends at its turn (the atoms of sessions not deleted
   * by then, after the rows of their sessions that may not be stored), and
   * what to note once that write is stored: those rows are stored.
   */
  function rowsFor(): { atTurn: AtomsAtTurn; stored: () => void } {
    let given: Session[] = []
    return {
      atTurn: (list) => {
        const atoms = list.filter((a) => !deletedSessions.has(a.session_id))
        given = [...new Set(atoms.map((a) => a.session_id))].flatMap((id) => {
          const s = unstoredSessions.has(id) ? sessionOf(id) : undefined
          return s ? [{ ...s }] : []
        })
        return { atoms, sessions: given }
      },
      stored: () => {
        for (const s of given) unstoredSessions.delete(s.id)
      },
    }
  }

  /** The whole map reached the database as `written` holds it. */
  function wroteWholeMap(written: WholeMap): void {
    deleting.storedUpTo(written.removed, written.turn)
    for (const a of written.atoms) unwritten.delete(a.id)
    for (const id of written.unheldIds) unheld.delete(id)
    for (const s of written.sessions ?? []) unstoredSessions.delete(s.id)
    for (const id of written.removedSessions ?? []) undeletedSessions.delete(id)
  }

  /**
   * Watches a write of this store: when it fails, the whole map is written
   * after it, as memory holds it when that write's turn comes, and again
   * later until it is stored; the atoms it wrote (`ids`) count as unwritten
   * until a later write stores them. Returns the write, whose failure still
   * reaches the caller.
   */
  function watched<T>(write: Promise<T>, ids: readonly string[] = []): Promise<T> {
    write.catch(() => {
      for (const id of ids) unwritten.add(id)
    })
    return rewriteOnFailure(write)
  }

  const rewriteOnFailure = rewriteAfterFailure(
    async (atTurn) => {
      let written: WholeMap | null = null
      await writeAtomsWhole(() => {
        atTurn()
        written = wholeMap()
        return written
      })
      if (written) wroteWholeMap(written)
    },
    '[kavri:db] saveAtoms',
    status,
  )

  /**
   * Writes atoms just made for a session (an answer, a page, a paste, a kept
   * analysis, a blank atom) with the session's row before them. Those in
   * memory now are written as memory holds them when the write's turn comes,
   * and not at all when they left the map meanwhile (an undo); the others
   * (their session is not on screen) are written as given, and kept for the
   * write of the whole map until they are stored. Nothing is written for a
   * session that is gone by then.
   */
  function writeAdded(list: readonly Atom[], sessionId: string): Promise<void> {
    const heldNow = new Set(list.filter((a) => atomById.value.has(a.id)).map((a) => a.id))
    const given = list.filter((a) => !a.error && !heldNow.has(a.id))
    for (const a of given) unheld.set(a.id, forWriteAt(a, positions.value))
    if (!deletedSessions.has(sessionId)) unstoredSessions.add(sessionId)
    let written: Atom[] = []
    const write = saveSessionAtoms(() => {
      const session = deletedSessions.has(sessionId) ? undefined : sessionOf(sessionId)
      if (!session) return { session: null, atoms: [] }
      written = []
      for (const a of list) {
        const now = find(a.id)
        if (now) {
          if (!now.error) written.push(forWriteAt(now, positions.value))
        } else if (!heldNow.has(a.id) && !a.error) {
          written.push(unheld.get(a.id) ?? forWriteAt(a, positions.value))
        }
      }
      return { session: { ...session }, atoms: written }
    })
    return watched(write).then(
      () => {
        unstoredSessions.delete(sessionId)
        for (const a of written) {
          unwritten.delete(a.id)
          unheld.delete(a.id)
        }
      },
      (e: unknown) => {
        unstoredSessions.add(sessionId)
        throw e
      },
    )
  }

  /** Writes the session's row as memory holds it when the write's turn comes; the whole map's write retries it. */
  function writeSession(sessionId: string): Promise<void> {
    return writeAdded([], sessionId)
  }

  /** Deletes a session's row (its atoms with it) and its links; the whole map's write deletes them again if this fails. */
  function deleteSession(sessionId: string): Promise<void> {
    deletedSessions.add(sessionId)
    unstoredSessions.delete(sessionId)
    undeletedSessions.add(sessionId)
    return watched(deleteSessionWhole(sessionId)).then(() => {
      undeletedSessions.delete(sessionId)
    })
  }

  /** Takes the session's atoms that were written for it while it was not on screen and are not stored yet. */
  function takeUnheld(sessionId: string): Atom[] {
    const out = [...unheld.values()].filter((a) => a.session_id === sessionId && !atomById.value.has(a.id))
    for (const a of out) unheld.delete(a.id)
    return out
  }

  /** Writes records whole, each with the x and y of its positions entry; error atoms are left out. */
  function writeWhole(list: readonly Atom[]): Promise<void> {
    const records = list.filter((a) => !a.error)
    const ids = records.map((a) => a.id)
    const carried = rowsFor()
    return watched(saveAtoms(records.map((a) => forWriteAt(a, positions.value)), carried.atTurn), ids).then(() => {
      carried.stored()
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
    const carried = rowsFor()
    return watched(saveExpansion(rows, expanded.id, carried.atTurn), [...rows.map((a) => a.id), expanded.id]).then(carried.stored)
  }

  /** Writes one atom's place without waiting; an error atom is never written. */
  function storePosition(id: string, x: number, y: number): void {
    if (find(id)?.error) return
    watched(saveAtomPosition(id, x, y), [id]).catch(logFailure('[kavri:db] saveAtomPosition'))
  }

  /**
   * Writes a state put back by undo or redo in one transaction: the atoms
   * `removed` are deleted, the records `changed` (as written whole) are
   * written, and of `moved` only the places. A failure reaches the caller;
   * the whole map is written after it.
   */
  async function writeState(removed: string[], changed: Atom[], moved: readonly PlaceRow[] = []): Promise<void> {
    const turn = deleting.note(removed)
    let whole: ReturnType<typeof wholeMap> | null = null
    const carried = rowsFor()
    await watched(
      writeAtomsChanges(
        removed,
        changed,
        () => {
          whole = wholeMap()
          return whole
        },
        carried.atTurn,
        moved,
      ),
      [...changed.map((a) => a.id), ...moved.map((p) => p.id)],
    )
    carried.stored()
    deleting.stored(removed, turn)
    for (const a of changed) unwritten.delete(a.id)
    for (const p of moved) unwritten.delete(p.id)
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
    writeAdded,
    writeSession,
    deleteSession,
    takeUnheld,
    deleteStored,
    writeExpansion,
    storePosition,
    writeState,
  }
}
