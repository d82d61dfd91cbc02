// The records of the atoms store and where each atom stands, with their writes
// and undo steps: adding atoms (placing those without a place), applying an
// edit's plan to memory, moving atoms, taking undo states and putting one back.
//
// Records are never changed in place once they are in the list: a change puts
// a changed copy in its stead and replaces the list, so a card sees a new
// record exactly when its own atom changed. The list and the positions map live
// in shallow refs and are replaced, never mutated.
//
// Every write is started when its change is made in memory, so the database
// (whose operations run in the order they were started) takes the changes in
// the order the screen took them. A write that fails is followed by a write of
// the whole map, which brings the database back to what is on screen.
//
// The undo history belongs to the session that was on screen when it began: a
// change to another session (an expansion that ends after the user opened
// another one) records no step in it, and undo and redo put back the atoms of
// that session only.
import { computed, shallowRef, toRaw } from 'vue'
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
import type { EditPlan } from '../map/edits'
import { autoPlace } from '../map/placement'
import { finitePosition, isCoordinate, positionOf, type Point, type PointMap, type PositionMove } from '../map/point'
import { ancestorsOf } from '../map/tree'
import type { AtomView } from './atomView'
import { copiedFrom, sameFields, useHistoryStore, type Snapshot } from './history'
import { withoutIds } from './idSets'
import { createDeletionLedger, logFailure, rewriteAfterFailure } from './storedWrites'

/** Whether two atoms are stored as the same row. */
function sameRow(a: Atom, b: Atom): boolean {
  const va = atomValues(a)
  const vb = atomValues(b)
  return va.every((v, i) => v === vb[i])
}

/** The record as it is written whole with the places of a positions map: x and y of its entry when it has one. */
function forWriteAt(a: Atom, places: PointMap): Atom {
  const p = positionOf(places, a.id)
  const out = p ? { ...a, x: p.x, y: p.y } : { ...a }
  delete out.unstructured
  delete out.error
  return out
}

export type AtomRecords = ReturnType<typeof createAtomRecords>

/**
 * `shownSession` gives the session on screen (null when there is none).
 */
export function createAtomRecords(view: AtomView, shownSession: () => string | null) {
  const atoms = shallowRef<readonly Atom[]>([])
  const positions = shallowRef<PointMap>(new Map())
  const clusterAtomIds = shallowRef<ReadonlySet<string>>(new Set())

  /**
   * Atoms whose record in memory differs from what was last written for them
   * (a change made in memory only, as dismissing an unstructured atom): undo
   * and redo write them whatever else changed. Not reactive.
   */
  const unwritten = new Set<string>()
  const markUnwritten = (id: string) => {
    unwritten.add(id)
  }

  /** Atom id → record, rebuilt when the list is replaced. */
  const atomById = computed(() => {
    const m = new Map<string, Atom>()
    for (const a of atoms.value) m.set(a.id, a)
    return m
  })

  const find = (id: string | null | undefined): Atom | undefined =>
    id === null || id === undefined ? undefined : atomById.value.get(id)

  function getAncestors(id: string): Atom[] {
    return ancestorsOf(id, atomById.value)
  }

  // ---- memory ----------------------------------------------------------------

  /** Puts changed copies of records in place of the originals, in one replacement of the list. */
  function replaceRecords(changed: ReadonlyMap<string, Atom>): void {
    if (changed.size === 0) return
    atoms.value = atoms.value.map((a) => changed.get(a.id) ?? a)
  }

  function updateAtom(id: string, change: Partial<Atom>): Atom | undefined {
    const a = find(id)
    if (!a) return undefined
    const next = { ...a, ...change }
    replaceRecords(new Map([[id, next]]))
    return next
  }

  function applyMoves(moves: readonly PositionMove[]): void {
    if (moves.length === 0) return
    const next = new Map(positions.value)
    for (const m of moves) next.set(m.id, { x: m.x, y: m.y })
    positions.value = next
  }

  /**
   * Appends atoms. Those with both x and y (finite numbers) stand there; the others are
   * placed together by the auto-placement, and get the placed x and y in their records.
   */
  function addAtoms(list: Atom[]): void {
    if (list.length === 0) return
    const next = new Map(positions.value)
    const unplaced: Atom[] = []
    for (const a of list) {
      const p = finitePosition(a)
      if (p) next.set(a.id, { x: p.x, y: p.y })
      else unplaced.push(a)
    }
    if (unplaced.length > 0) {
      const placed = autoPlace(unplaced, [...atoms.value, ...list], next)
      for (const a of unplaced) {
        const p = placed.get(a.id)
        if (!p) continue
        a.x = p.x
        a.y = p.y
        next.set(a.id, p)
      }
    }
    // An id is held once: a record that arrives again takes the place of the one in memory.
    const incoming = new Set(list.map((a) => a.id))
    const again = atoms.value.some((a) => incoming.has(a.id))
    const kept = again ? atoms.value.filter((a) => !incoming.has(a.id)) : atoms.value
    const clustered = list.filter((a) => a.cluster)
    if (clustered.length > 0 || again) {
      const c = new Set(clusterAtomIds.value)
      if (again) for (const a of list) if (!a.cluster) c.delete(a.id)
      for (const a of clustered) c.add(a.id)
      clusterAtomIds.value = c
    }
    atoms.value = [...kept, ...list]
    positions.value = next
  }

  /**
   * Puts an edit's plan into memory: changed records in place of theirs, removed
   * atoms out (with their places and everything that names them), new atoms
   * appended at their x and y, and the moves made: one replacement of the list
   * and one of the places.
   */
  function applyPlan(plan: EditPlan): void {
    const gone = new Set(plan.removed)
    const { changed, added } = plan
    if (changed.size > 0 || gone.size > 0 || added.length > 0) {
      const kept = gone.size > 0 ? atoms.value.filter((a) => !gone.has(a.id)) : atoms.value
      atoms.value = [...(changed.size > 0 ? kept.map((a) => changed.get(a.id) ?? a) : kept), ...added]
    }
    const placed = added.flatMap((a) => (isCoordinate(a.x) && isCoordinate(a.y) ? [{ id: a.id, x: a.x, y: a.y }] : []))
    if (gone.size > 0 || plan.moves.length > 0 || placed.length > 0) {
      const next = new Map(positions.value)
      for (const id of gone) next.delete(id)
      for (const m of [...plan.moves, ...placed]) next.set(m.id, { x: m.x, y: m.y })
      positions.value = next
    }
    if (gone.size > 0) {
      view.forget(gone)
      clusterAtomIds.value = withoutIds(clusterAtomIds.value, gone)
    }
  }

  function clearSession(sessionId: string): void {
    const gone = new Set(atoms.value.filter((a) => a.session_id === sessionId).map((a) => a.id))
    if (gone.size === 0) return
    atoms.value = atoms.value.filter((a) => !gone.has(a.id))
    const next = new Map(positions.value)
    for (const id of gone) next.delete(id)
    positions.value = next
    clusterAtomIds.value = withoutIds(clusterAtomIds.value, gone)
    // Folds stay: a session opened again shows them as they were.
    view.dropPointers(gone)
  }

  // ---- writes ----------------------------------------------------------------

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
   * after it, as memory holds it when that write's turn comes. Returns the
   * write, whose failure still reaches the caller.
   */
  const watched = rewriteAfterFailure(async (atTurn) => {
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
    return watched(saveAtoms(list.filter((a) => !a.error).map((a) => forWriteAt(a, positions.value))))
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
    return watched(saveExpansion(children.filter((a) => !a.error).map((a) => forWriteAt(a, positions.value)), expanded.id))
  }

  function storePosition(id: string, x: number, y: number): void {
    if (find(id)?.error) return
    watched(saveAtomPosition(id, x, y)).catch(logFailure('[kavri:db] saveAtomPosition'))
  }

  function setPosition(id: string, x: number, y: number): void {
    if (!isCoordinate(x) || !isCoordinate(y)) return
    applyMoves([{ id, x, y }])
    storePosition(id, x, y)
    pushSnapshot()
  }

  /**
   * Moves atoms one after another, as setPosition for each in turn would: one
   * database write and one undo step per atom, in the order given.
   */
  function setPositionsInTurn(list: readonly PositionMove[]): void {
    const moves = list.filter((m) => isCoordinate(m.x) && isCoordinate(m.y))
    if (moves.length === 0) return
    const before = positions.value
    applyMoves(moves)
    for (const m of moves) storePosition(m.id, m.x, m.y)
    if (recordsSteps(shownSession())) useHistoryStore().pushMoves(atoms.value, before, moves, true)
  }

  function setPositionsBatch(list: readonly PositionMove[]): void {
    const moves = list.filter((m) => isCoordinate(m.x) && isCoordinate(m.y))
    if (moves.length === 0) return
    applyMoves(moves)
    for (const m of moves) storePosition(m.id, m.x, m.y)
    pushSnapshot()
  }

  /**
   * Adds atoms read from the database. An atom stored without a place (a
   * database from before places were stored) is placed, and the place it got
   * is stored, so it stands there again at the next start.
   */
  function addLoadedAtoms(list: Atom[]): void {
    const unplaced = list.filter((a) => !finitePosition(a))
    addAtoms(list)
    if (unplaced.length > 0) writeWhole(unplaced).catch(logFailure('[kavri:db] saveAtoms'))
  }

  /** What memory holds when a session's atoms are asked for from the database. */
  interface LoadMark {
    list: readonly Atom[]
    places: PointMap
  }

  const markLoad = (): LoadMark => ({ list: atoms.value, places: positions.value })

  /**
   * Puts a session's atoms as the database gave them in place of those in
   * memory (`mark` taken when they were asked for). What changed in memory
   * since then stays as memory has it: its writes were started after the read,
   * so the database will hold it too. A change is a record or a place that is
   * not the one held at the mark (records and places are replaced, never
   * changed), an atom added, or an atom taken off.
   */
  function reloadSession(sessionId: string, loaded: Atom[], mark: LoadMark): void {
    const then = new Map<string, Atom>()
    for (const a of mark.list) if (a.session_id === sessionId) then.set(a.id, a)
    const now = atoms.value.filter((a) => a.session_id === sessionId)
    const places = positions.value
    const changed = now.filter((a) => then.get(a.id) !== a || mark.places.get(a.id) !== places.get(a.id))
    const nowIds = new Set(now.map((a) => a.id))
    const taken = new Set([...then.keys()].filter((id) => !nowIds.has(id)))
    const keep = new Set(changed.map((a) => a.id))
    const stored = loaded.filter((a) => !keep.has(a.id) && !taken.has(a.id))
    const kept = changed.map((a) => {
      const p = positionOf(places, a.id)
      return p ? { ...a, x: p.x, y: p.y } : { ...a }
    })
    clearSession(sessionId)
    addLoadedAtoms(stored)
    addAtoms(kept)
  }

  // ---- undo states -------------------------------------------------------------

  /** The session whose map the undo history records; null: none was on screen when it began (it then covers every atom). */
  let historySessionId: string | null = null
  /** Counts the times the map was put back to a recorded state or the history began again. */
  let historyTurns = 0

  /** Whether the undo history is the one of the session on screen (undo and redo act only then). */
  const historyShown = (): boolean => historySessionId === shownSession()

  /** Whether a change of the session records an undo step: it is the history's, and on screen. */
  const recordsSteps = (sessionId: string | null | undefined): boolean =>
    sessionId === historySessionId && historyShown()

  /** The history's turn now; a change made in memory records its step later only if it is still this turn. */
  const historyTurn = (): number => historyTurns

  /** Whether a change of the session made at `turn` is still on the map as made, with its step to record. */
  const stillRecorded = (sessionId: string | null, turn: number): boolean => recordsSteps(sessionId) && turn === historyTurns

  /**
   * Records the map as one undo step, for a change of the session given (the
   * one on screen by default): nothing when another session's history is
   * kept, and, given the turn at which the change was made, nothing when the
   * map was put back to a recorded state (or the history began again) since,
   * which took the change off the map or made it part of the new history.
   */
  function pushSnapshot(sessionId: string | null = shownSession(), since: number = historyTurns): void {
    if (!stillRecorded(sessionId, since)) return
    // The snapshot leaves error atoms and their places out itself. This store
    // replaces its list on every change, so a run of moves shares one copy of
    // the atoms instead of comparing thousands of records per step.
    useHistoryStore().push(atoms.value, positions.value, true)
  }

  /** Begins the history again, for the session on screen, with the map as it is as its base. */
  function resetHistory(): void {
    historySessionId = shownSession()
    historyTurns++
    useHistoryStore().reset()
    useHistoryStore().push(atoms.value, positions.value, true)
  }

  /**
   * Puts an undo or redo state back: copies its records and positions into memory
   * (the snapshot itself never changes; a record on screen that equals the
   * state's is kept, which is the same as a copy), then stores it in one
   * transaction: the atoms it does not hold are deleted and, of its atoms, those
   * whose stored form differs from the one on screen (or that were changed in
   * memory only) are written whole. The database ends as writing every atom of
   * the state whole would leave it. Only the atoms of the history's session
   * are put back; error atoms and the atoms of other sessions stay as they are.
   */
  async function applySnapshot(snapshot: Snapshot): Promise<void> {
    historyTurns++
    const before = atoms.value
    const beforePositions = positions.value
    // The id → record map of the list on screen (replaced, never changed, when the list is).
    const onScreen = atomById.value
    // A record on screen that is the one a copy was taken from is kept as it is;
    // when the whole list on screen is the one the state was taken from (only
    // places changed since), every record is.
    const source = copiedFrom(snapshot)
    // Error atoms stay as they are. So do the atoms of sessions other than the
    // history's: when the screen holds any, only the history's atoms are put
    // back (`scope`); else every atom is. A state holds no atom of another
    // session that the screen does not: such atoms leave memory only when
    // their session is opened again or deleted, and both begin a new history.
    const sessionId = historySessionId
    const errors: Atom[] = []
    let foreign = false
    for (const a of before) {
      if (a.error) errors.push(a)
      else if (a.session_id !== sessionId) foreign = true
    }
    const scope = sessionId !== null && foreign ? sessionId : null
    // The other sessions' atoms on screen, which keep their records and places.
    const others = scope === null ? [] : before.filter((a) => !a.error && a.session_id !== scope)
    // The history's atoms as they go back on screen, and the new list: the
    // state's order, with the other sessions' records in it, then error atoms.
    let copies: Atom[]
    let list: Atom[]
    let removed: string[]
    // Other sessions' atoms the state holds that are no longer on screen.
    const gone: string[] = []
    if (source === before) {
      list = before.filter((a) => !a.error)
      copies = scope === null ? list : list.filter((a) => a.session_id === scope)
      removed = []
    } else {
      const from = new Map<string, Atom>()
      for (const a of source ?? []) from.set(a.id, toRaw(a))
      // The ids of the state's atoms of the history, and of the other atoms it holds that are on screen.
      const held = new Set<string>()
      const theirs = new Set<string>()
      copies = []
      list = []
      // Indexed: a state's list is frozen, and walking a frozen list by its iterator is slow.
      const state = snapshot.atoms
      for (let i = 0; i < state.length; i++) {
        const a = state[i]
        const now = onScreen.get(a.id)
        if (scope !== null && (now ?? a).session_id !== scope) {
          if (now && !now.error) {
            list.push(now)
            theirs.add(a.id)
          } else gone.push(a.id)
          continue
        }
        held.add(a.id)
        const copy = now && (source ? from.get(a.id) === now : sameFields(now, a)) ? now : { ...a }
        copies.push(copy)
        list.push(copy)
      }
      for (const a of others) if (!theirs.has(a.id)) list.push(a)
      removed = before.filter((a) => !a.error && !held.has(a.id) && (scope === null || a.session_id === scope)).map((a) => a.id)
    }
    if (errors.length > 0) list = [...list, ...errors]
    // The state's places; the other atoms keep theirs (or none, when they are no longer on screen).
    const nextPositions = new Map<string, Point>()
    for (const [id, entry] of snapshot.positions) {
      if (!isCoordinate(entry.x) || !isCoordinate(entry.y)) continue
      const now = beforePositions.get(id)
      nextPositions.set(id, now && now.x === entry.x && now.y === entry.y ? now : { x: entry.x, y: entry.y })
    }
    if (scope !== null) {
      for (const id of gone) nextPositions.delete(id)
      for (const a of others) {
        const p = beforePositions.get(a.id)
        if (p) nextPositions.set(a.id, p)
        else nextPositions.delete(a.id)
      }
    }
    for (const e of errors) {
      const p = beforePositions.get(e.id)
      if (p) nextPositions.set(e.id, { ...p })
    }
    // The same records in the same order: the list stays, and nothing derived from it is worked out again.
    if (list.length !== before.length || list.some((a, i) => a !== before[i])) atoms.value = list
    positions.value = nextPositions
    view.clearForState()
    const clustered = new Set<string>()
    for (const a of copies) if (a.cluster) clustered.add(a.id)
    for (const a of others) if (a.cluster) clustered.add(a.id)
    if (clustered.size !== clusterAtomIds.value.size || [...clustered].some((id) => !clusterAtomIds.value.has(id)))
      clusterAtomIds.value = clustered
    // What differs from what is stored: a record not kept from the screen, a
    // new place, or a change made in memory only.
    const changed: Atom[] = []
    for (const a of copies) {
      const now = source === before ? a : onScreen.get(a.id)
      const placeKept = beforePositions.get(a.id) === nextPositions.get(a.id)
      if (now === a && placeKept && !unwritten.has(a.id)) continue
      const w = forWriteAt(a, nextPositions)
      if (!now || now.error || unwritten.has(a.id) || !sameRow(forWriteAt(now, beforePositions), w)) changed.push(w)
    }
    const turn = deleting.note(removed)
    let whole: ReturnType<typeof wholeMap> | null = null
    await watched(
      writeAtomsChanges(removed, changed, () => {
        whole = wholeMap()
        return whole
      }),
    )
    deleting.stored(removed, turn)
    for (const a of changed) unwritten.delete(a.id)
    for (const id of removed) unwritten.delete(id)
    if (whole) wroteWholeMap(whole)
  }

  return {
    atoms,
    positions,
    clusterAtomIds,
    atomById,
    find,
    getAncestors,
    markUnwritten,
    replaceRecords,
    updateAtom,
    applyMoves,
    addAtoms,
    addLoadedAtoms,
    markLoad,
    reloadSession,
    applyPlan,
    clearSession,
    writeWhole,
    deleteStored,
    writeExpansion,
    watched,
    setPosition,
    setPositionsInTurn,
    setPositionsBatch,
    historyShown,
    historyTurn,
    stillRecorded,
    pushSnapshot,
    resetHistory,
    applySnapshot,
  }
}
