// The atoms of the map in memory: the records, where each stands on the field,
// which atom is active, open, head, folded or fanned, which are being expanded,
// and the Skia layer switch. Every change to the map goes through one of the
// operations here; each writes its change through the database layer and
// records its undo step in the history store.
//
// Records are never changed in place once they are in the list: an operation
// that changes an atom puts a changed copy in its stead and replaces the list,
// so a card sees a new record exactly when its own atom changed. The list and
// the positions map live in shallow refs and are replaced, never mutated.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef, toRaw, watch } from 'vue'
import type { Atom } from '../data/records'
import {
  deleteAtoms,
  saveAtomCluster,
  saveAtomColor,
  saveAtomPosition,
  saveAtomRelevant,
  saveAtoms,
  writeAtomsChanges,
} from '../data/db'
import { atomValues } from '../data/records'
import { propagationPlan, withColor } from '../map/colorPropagation'
import { autoPlace } from '../map/placement'
import { childInsertPlace, insertAbovePlaces, intercalatePlaces } from '../map/inserts'
import { finitePosition, isCoordinate, positionOf, type Point, type PositionMove } from '../map/point'
import { columnLayout, fanLayout, restack } from '../map/restack'
import { childrenIndex, descendantsOf } from '../map/tree'
import { firstChars } from '../parsing/textCut'
import { copiedFrom, sameFields, useHistoryStore, type Snapshot } from './history'
import { useSessionsStore } from './sessions'
import { useSkiaStore } from './skia'
import { blankAtom, errorAtom, logFailure, withSet } from './atomRecords'
import { reparent as reparentCopy } from '../map/tree'
import { createExpansions, type LightningTarget } from './atomExpansions'

export type { Point, PositionMove } from '../map/point'

export type { LightningTarget } from './atomExpansions'
export { ERROR_ATOM_TITLE, NEW_ATOM_TITLE } from './atomRecords'
export { normaliseRaw } from '../map/expansionResults'
export { RETRY_FAILED_BODY } from './atomExpansions'

const INDEPENDENT_TITLE_CUT = 60

/** Whether two atoms are stored as the same row. */
function sameRow(a: Atom, b: Atom): boolean {
  const va = atomValues(a)
  const vb = atomValues(b)
  return va.every((v, i) => v === vb[i])
}

export const useAtomsStore = defineStore('atoms', () => {
  // ---- state ---------------------------------------------------------------
  const atoms = shallowRef<readonly Atom[]>([])
  const positions = shallowRef<ReadonlyMap<string, Point>>(new Map())
  const activeAtomId = ref<string | null>(null)
  const expandedAtomId = ref<string | null>(null)
  const headAtomId = ref<string | null>(null)
  const collapsedAtomIds = shallowRef<ReadonlySet<string>>(new Set())
  const clusterAtomIds = shallowRef<ReadonlySet<string>>(new Set())
  const deepParsingIds = shallowRef<ReadonlySet<string>>(new Set())
  const retryingIds = shallowRef<ReadonlySet<string>>(new Set())
  const insertingAtomId = ref<string | null>(null)
  const lastDeepParseParentId = ref<string | null>(null)
  const lightningTarget = shallowRef<LightningTarget | null>(null)
  const skiaActive = ref(false)
  /** The atom the user's own action has just made; the canvas brings it into view. */
  const revealAtomId = ref<string | null>(null)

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

  // ---- small helpers ---------------------------------------------------------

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

  /** The record as it is written whole: with x and y of its positions entry when it has one. */
  function forWrite(a: Atom): Atom {
    return forWriteAt(a, positions.value)
  }

  /** The record as it is written whole with the places of a given positions map. */
  function forWriteAt(a: Atom, places: ReadonlyMap<string, Point>): Atom {
    const p = positionOf(places, a.id)
    const out = p ? { ...a, x: p.x, y: p.y } : { ...a }
    delete out.unstructured
    delete out.error
    return out
  }

  /** Writes records whole; error atoms are left out. */
  function writeWhole(list: readonly Atom[]): Promise<void> {
    return saveAtoms(list.filter((a) => !a.error).map(forWrite))
  }

  /** Gives an atom a new parent and depth, and renumbers its subtree one deeper per level. */
  function reparent(
    changed: Map<string, Atom>,
    children: ReadonlyMap<string, readonly Atom[]>,
    id: string,
    parentId: string | null,
    depth: number,
  ): void {
    const a = changed.get(id) ?? find(id)
    if (a) reparentCopy(changed, children, a, parentId, depth)
  }

  // ---- derived -----------------------------------------------------------------

  function getAncestors(id: string): Atom[] {
    const out: Atom[] = []
    const start = find(id)
    if (!start) return out
    const seen = new Set<string>([start.id])
    let parentId = start.parent_id
    while (parentId !== null && !seen.has(parentId)) {
      const parent = find(parentId)
      if (!parent) break
      seen.add(parent.id)
      out.push(parent)
      parentId = parent.parent_id
    }
    return out.reverse()
  }

  const breadcrumb = computed<Atom[]>(() => (activeAtomId.value === null ? [] : getAncestors(activeAtomId.value)))

  const shadowAtomIds = computed<ReadonlySet<string>>(() => {
    const list = atoms.value
    const active = activeAtomId.value
    if (active === null) return new Set(list.filter((a) => a.noise).map((a) => a.id))
    const self = find(active)
    if (!self) return new Set(list.map((a) => a.id))
    const lit = new Set<string>()
    for (const a of [...getAncestors(active), self]) if (!a.noise) lit.add(a.id)
    for (const a of list) if (a.parent_id === active && !a.noise) lit.add(a.id)
    return new Set(list.filter((a) => !lit.has(a.id)).map((a) => a.id))
  })

  // ---- history -------------------------------------------------------------------

  function pushSnapshot(): void {
    // The snapshot leaves error atoms and their places out itself. This store
    // replaces its list on every change, so a run of moves shares one copy of
    // the atoms instead of comparing thousands of records per step.
    useHistoryStore().push(atoms.value, positions.value, true)
  }

  function resetHistory(): void {
    useHistoryStore().reset()
    pushSnapshot()
  }

  /**
   * Puts an undo or redo state back: copies its records and positions into memory
   * (the snapshot itself never changes; a record on screen that equals the
   * state's is kept, which is the same as a copy), then stores it in one
   * transaction: the atoms it does not hold are deleted and, of its atoms, those
   * whose stored form differs from the one on screen (or that were changed in
   * memory only) are written whole. The database ends as writing every atom of
   * the state whole would leave it. Error atoms are not part of any state and
   * stay as they are.
   */
  async function applySnapshot(snapshot: Snapshot): Promise<void> {
    const before = atoms.value
    const beforePositions = positions.value
    const onScreen = new Map<string, Atom>()
    // A record on screen that is the one a copy was taken from is kept as it is;
    // when the whole list on screen is the one the state was taken from (only
    // places changed since), every record is.
    const source = copiedFrom(snapshot)
    let copies: Atom[]
    let errors: Atom[]
    let removed: string[]
    if (source === before) {
      copies = before.filter((a) => !a.error)
      errors = before.filter((a) => a.error)
      removed = []
    } else {
      for (const a of before) onScreen.set(a.id, a)
      const held = new Set(snapshot.atoms.map((a) => a.id))
      errors = before.filter((a) => a.error && !held.has(a.id))
      removed = before.filter((a) => !a.error && !held.has(a.id)).map((a) => a.id)
      const from = new Map<string, Atom>()
      for (const a of source ?? []) from.set(a.id, toRaw(a))
      copies = snapshot.atoms.map((a) => {
        const now = onScreen.get(a.id)
        if (!now) return { ...a }
        const same = source ? from.get(a.id) === now : sameFields(now, a)
        return same ? now : { ...a }
      })
    }
    const nextPositions = new Map<string, Point>()
    for (const [id, entry] of snapshot.positions) {
      if (!isCoordinate(entry.x) || !isCoordinate(entry.y)) continue
      const now = beforePositions.get(id)
      nextPositions.set(id, now && now.x === entry.x && now.y === entry.y ? now : { x: entry.x, y: entry.y })
    }
    for (const e of errors) {
      const p = positions.value.get(e.id)
      if (p) nextPositions.set(e.id, { ...p })
    }
    // The same records in the same order: the list stays, and nothing derived from it is worked out again.
    const list = [...copies, ...errors]
    if (list.length !== before.length || list.some((a, i) => a !== before[i])) atoms.value = list
    positions.value = nextPositions
    activeAtomId.value = null
    expandedAtomId.value = null
    headAtomId.value = null
    if (collapsedAtomIds.value.size > 0) collapsedAtomIds.value = new Set()
    const clustered = new Set(copies.filter((a) => a.cluster).map((a) => a.id))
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
    await writeAtomsChanges(removed, changed, () => copies.map((a) => forWriteAt(a, nextPositions)))
    for (const a of changed) unwritten.delete(a.id)
    for (const id of removed) unwritten.delete(id)
  }

  // ---- adding and clearing ----------------------------------------------------------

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
   * Adds the unsaved atom that shows a failure in a session: a root titled "Error"
   * with the error's text as body. It is never written nor put in the undo history.
   */
  function addErrorAtom(sessionId: string, error: unknown): Atom {
    const atom = errorAtom(sessionId, error)
    addAtoms([atom])
    revealAtom(atom.id)
    return atom
  }

  /** Ends head mode; the active and open atom of the branch go with it. */
  function endHeadMode(): void {
    headAtomId.value = null
    activeAtomId.value = null
    expandedAtomId.value = null
  }

  /** Clears the pointers that name an atom leaving memory; head mode ends with its head. */
  function dropPointers(ids: ReadonlySet<string>): void {
    if (headAtomId.value !== null && ids.has(headAtomId.value)) endHeadMode()
    if (activeAtomId.value !== null && ids.has(activeAtomId.value)) activeAtomId.value = null
    if (expandedAtomId.value !== null && ids.has(expandedAtomId.value)) expandedAtomId.value = null
  }

  /** Asks the canvas to bring a newly made atom fully into view. */
  function revealAtom(id: string): void {
    revealAtomId.value = id
  }

  function removeFromMemory(ids: ReadonlySet<string>): void {
    if (ids.size === 0) return
    atoms.value = atoms.value.filter((a) => !ids.has(a.id))
    const next = new Map(positions.value)
    for (const id of ids) next.delete(id)
    positions.value = next
    dropPointers(ids)
    const without = (set: ReadonlySet<string>) => {
      if (![...ids].some((id) => set.has(id))) return set
      const s = new Set(set)
      for (const id of ids) s.delete(id)
      return s
    }
    collapsedAtomIds.value = without(collapsedAtomIds.value)
    clusterAtomIds.value = without(clusterAtomIds.value)
  }

  function clearSession(sessionId: string): void {
    const gone = new Set(atoms.value.filter((a) => a.session_id === sessionId).map((a) => a.id))
    if (gone.size === 0) return
    atoms.value = atoms.value.filter((a) => !gone.has(a.id))
    const next = new Map(positions.value)
    for (const id of gone) next.delete(id)
    positions.value = next
    clusterAtomIds.value = new Set([...clusterAtomIds.value].filter((id) => !gone.has(id)))
    dropPointers(gone)
  }

  // Head mode belongs to one session's map: opening, making or losing the
  // active session ends it unless the head is an atom of the new one.
  const sessions = useSessionsStore()
  watch(
    () => sessions.activeSessionId,
    (sessionId) => {
      if (headAtomId.value !== null && find(headAtomId.value)?.session_id !== sessionId) endHeadMode()
    },
    { flush: 'sync' },
  )

  // ---- positions ---------------------------------------------------------------------

  function storePosition(id: string, x: number, y: number): void {
    if (find(id)?.error) return
    saveAtomPosition(id, x, y).catch(logFailure('[kavri:db] saveAtomPosition'))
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
    useHistoryStore().pushMoves(atoms.value, before, moves, true)
  }

  function setPositionsBatch(list: readonly PositionMove[]): void {
    const moves = list.filter((m) => isCoordinate(m.x) && isCoordinate(m.y))
    if (moves.length === 0) return
    applyMoves(moves)
    for (const m of moves) storePosition(m.id, m.x, m.y)
    pushSnapshot()
  }

  // ---- view state ----------------------------------------------------------------------

  function toggleCollapse(id: string): void {
    collapsedAtomIds.value = withSet(collapsedAtomIds.value, id, !collapsedAtomIds.value.has(id))
  }

  function setActive(id: string | null): void {
    activeAtomId.value = id
    expandedAtomId.value = null
  }

  function setExpanded(id: string | null): void {
    expandedAtomId.value = expandedAtomId.value === id ? null : id
  }

  function setHead(id: string): void {
    headAtomId.value = id
    setActive(id)
  }

  function clearHead(): void {
    headAtomId.value = null
  }

  function clearLastDeepParseParentId(): void {
    lastDeepParseParentId.value = null
  }

  /**
   * Lays out the children of the atom named by `lastDeepParseParentId` and makes room
   * below it (one undo step when anything moves), then clears that id. `heightOf` gives
   * a card's rendered layout height, or nothing when the card is not rendered.
   */
  function applyRestack(heightOf: (id: string) => number | undefined): void {
    const id = lastDeepParseParentId.value
    if (id === null) return
    const moves = restack(id, { atoms: atoms.value, positions: positions.value, clustered: clusterAtomIds.value, heightOf })
    setPositionsBatch(moves)
    clearLastDeepParseParentId()
  }

  // ---- flags and texts -------------------------------------------------------------------

  function toggleCluster(id: string): void {
    const atom = find(id)
    if (!atom) return
    const on = !clusterAtomIds.value.has(id)
    clusterAtomIds.value = withSet(clusterAtomIds.value, id, on)
    updateAtom(id, { cluster: on })
    if (!atom.error) saveAtomCluster(id, on).catch(logFailure('[kavri:db] saveAtomCluster'))
    const p = positionOf(positions.value, id)
    if (!p) return
    const kids = atoms.value.filter((a) => a.parent_id === id && a.id !== id && !a.noise).map((a) => a.id)
    if (kids.length === 0) return
    setPositionsBatch(on ? fanLayout(p, kids) : columnLayout(p, kids))
  }

  function toggleRelevant(id: string): void {
    const atom = find(id)
    if (!atom) return
    const relevant = !atom.relevant
    updateAtom(id, { relevant })
    if (!atom.error) saveAtomRelevant(id, relevant).catch(logFailure('[kavri:db] saveAtomRelevant'))
    pushSnapshot()
  }

  function setAtomColor(id: string, color: string | null): void {
    const atom = find(id)
    if (!atom) return
    replaceRecords(new Map([[id, withColor(atom, color)]]))
    if (!atom.error) saveAtomColor(id, color).catch(logFailure('[kavri:db] saveAtomColor'))
  }

  /**
   * Hands the atom's colour down to every descendant, fading by level, or clears
   * theirs when it has no usable colour: one change of the list in memory, one
   * colour write per descendant as setAtomColor makes, then one undo step.
   */
  function propagateColor(id: string): void {
    const plan = propagationPlan(atoms.value, id, find(id)?.color)
    const changed = new Map<string, Atom>()
    for (const c of plan) changed.set(c.id, withColor(find(c.id)!, c.color))
    replaceRecords(changed)
    for (const c of plan) {
      if (!changed.get(c.id)!.error) saveAtomColor(c.id, c.color).catch(logFailure('[kavri:db] saveAtomColor'))
    }
    pushSnapshot()
  }

  async function commitAtomEdit(id: string, title: string, body: string): Promise<void> {
    const atom = updateAtom(id, { title, body })
    if (!atom) return
    if (atom.error) return
    try {
      await writeWhole([atom])
    } catch (e) {
      console.error('[kavri:db] commitAtomEdit', e)
    }
    pushSnapshot()
  }

  function dismissUnstructured(id: string): void {
    const atom = find(id)
    if (!atom) return
    const next = { ...atom, body: '' }
    delete next.unstructured
    replaceRecords(new Map([[id, next]]))
    markUnwritten(id)
  }

  // ---- deletion ---------------------------------------------------------------------------

  function deleteFromStore(ids: readonly string[]): void {
    const stored = ids.filter((id) => !find(id)?.error)
    const skia = useSkiaStore()
    removeFromMemory(new Set(ids))
    if (stored.length > 0) deleteAtoms(stored).catch(logFailure('[kavri:db] deleteAtoms'))
    for (const id of stored) skia.deleteLinksForAtom(id).catch(logFailure('[kavri:skia] deleteLinksForAtom'))
  }

  function deleteAtomWithDescendants(id: string): void {
    if (!find(id)) return
    const children = childrenIndex(atoms.value)
    const ids = [id, ...descendantsOf(id, children).map((a) => a.id)]
    deleteFromStore(ids)
    pushSnapshot()
  }

  function deleteAtomKeepChain(id: string): void {
    const atom = find(id)
    if (!atom) return
    const children = childrenIndex(atoms.value)
    const changed = new Map<string, Atom>()
    for (const c of children.get(id) ?? []) {
      if (c.id === id) continue
      // On a cycle of parent links the child may be the atom's own parent: it becomes a root.
      const parent = atom.parent_id === id || atom.parent_id === c.id ? null : atom.parent_id
      reparent(changed, children, c.id, parent, atom.depth)
    }
    changed.delete(id)
    replaceRecords(changed)
    const rewritten = [...changed.values()]
    if (rewritten.length > 0) writeWhole(rewritten).catch(logFailure('[kavri:db] saveAtoms'))
    deleteFromStore([id])
    pushSnapshot()
  }

  // ---- inserts -------------------------------------------------------------------------------

  /** Appends a new atom at a place, opens it, and marks it as just inserted. */
  function enterInserted(atom: Atom, place: Point): void {
    atom.x = place.x
    atom.y = place.y
    atoms.value = [...atoms.value, atom]
    applyMoves([{ id: atom.id, x: place.x, y: place.y }])
    setExpanded(atom.id)
    insertingAtomId.value = atom.id
  }

  async function insertRootAtom(sessionId: string): Promise<Atom> {
    const atom = blankAtom(sessionId, null, 0)
    addAtoms([atom])
    setExpanded(atom.id)
    insertingAtomId.value = atom.id
    await writeWhole([atom])
    return atom
  }

  function insertAtomAbove(id: string): Atom | null {
    const target = find(id)
    if (!target) return null
    const children = childrenIndex(atoms.value)
    const atom = blankAtom(target.session_id, target.parent_id, target.depth)
    const { newAtom: place, moves } = insertAbovePlaces(id, children, positions.value)
    const changed = new Map<string, Atom>()
    reparent(changed, children, id, atom.id, target.depth + 1)
    applyMoves(moves)
    for (const m of moves) if (!changed.has(m.id)) changed.set(m.id, find(m.id)!)
    replaceRecords(changed)
    enterInserted(atom, place)
    writeWhole([atom, ...changed.values()].map((a) => find(a.id) ?? a)).catch(logFailure('[kavri:db] saveAtoms'))
    return atom
  }

  function insertAtomChild(id: string): Atom | null {
    const target = find(id)
    if (!target) return null
    const children = childrenIndex(atoms.value)
    const atom = blankAtom(target.session_id, id, target.depth + 1)
    enterInserted(atom, childInsertPlace(id, children, positions.value))
    writeWhole([atom]).catch(logFailure('[kavri:db] saveAtoms'))
    return atom
  }

  function intercalateAtom(id: string): Atom | null {
    const target = find(id)
    if (!target) return null
    const children = childrenIndex(atoms.value)
    const kids = (children.get(id) ?? []).filter((c) => c.id !== id)
    if (kids.length === 0) return null
    const atom = blankAtom(target.session_id, id, target.depth + 1)
    const { newAtom: place, moves } = intercalatePlaces(id, children, positions.value)
    const changed = new Map<string, Atom>()
    for (const c of kids) reparent(changed, children, c.id, atom.id, c.depth + 1)
    changed.delete(id)
    applyMoves(moves)
    for (const m of moves) if (!changed.has(m.id)) changed.set(m.id, find(m.id)!)
    replaceRecords(changed)
    enterInserted(atom, place)
    writeWhole([atom, ...changed.values()].map((a) => find(a.id) ?? a)).catch(logFailure('[kavri:db] saveAtoms'))
    return atom
  }

  async function createIndependentAtom(sessionId: string, title: string, body: string): Promise<Atom> {
    const atom: Atom = {
      ...blankAtom(sessionId, null, 0),
      title: firstChars(title, INDEPENDENT_TITLE_CUT),
      body,
    }
    addAtoms([atom])
    revealAtom(atom.id)
    await writeWhole([atom])
    pushSnapshot()
    return atom
  }

  /**
   * Writes atoms just added for a session (an answer, a captured page, a paste),
   * each with its place on the map, and once they are written records one undo
   * step, when that session is still on screen with them on its map; another
   * session's history is left alone. A failed write is logged with `failure` and
   * records nothing. The returned promise never fails.
   */
  async function saveAddedAtoms(list: readonly Atom[], sessionId: string, failure = '[kavri:db] saveAtoms'): Promise<void> {
    try {
      await writeWhole(list)
    } catch (e) {
      console.error(failure, e)
      return
    }
    if (sessions.activeSessionId === sessionId && list.some((a) => atomById.value.has(a.id))) pushSnapshot()
  }

  // ---- expansions ------------------------------------------------------------------------------

  const {
    deepParseAtom,
    exploreSemantic,
    exploreSyntactic,
    expandAtomMarkdown,
    expandAtomHtml,
    retryUnstructured,
  } = createExpansions({
    find,
    updateAtom,
    replaceRecords,
    addAtoms,
    addErrorAtom,
    writeWhole,
    pushSnapshot,
    getAncestors,
    deepParsingIds,
    retryingIds,
    lastDeepParseParentId,
    lightningTarget,
    markUnwritten,
  })

  return {
    // state
    atoms,
    positions,
    activeAtomId,
    expandedAtomId,
    headAtomId,
    collapsedAtomIds,
    clusterAtomIds,
    deepParsingIds,
    retryingIds,
    insertingAtomId,
    lastDeepParseParentId,
    lightningTarget,
    skiaActive,
    revealAtomId,
    // derived
    breadcrumb,
    shadowAtomIds,
    // operations
    addAtoms,
    addErrorAtom,
    revealAtom,
    setPosition,
    setPositionsBatch,
    setPositionsInTurn,
    toggleCollapse,
    toggleCluster,
    setActive,
    setExpanded,
    setHead,
    clearHead,
    toggleRelevant,
    setAtomColor,
    propagateColor,
    commitAtomEdit,
    deleteAtomWithDescendants,
    deleteAtomKeepChain,
    insertRootAtom,
    insertAtomAbove,
    insertAtomChild,
    intercalateAtom,
    createIndependentAtom,
    saveAddedAtoms,
    deepParseAtom,
    exploreSemantic,
    exploreSyntactic,
    expandAtomMarkdown,
    expandAtomHtml,
    retryUnstructured,
    dismissUnstructured,
    clearSession,
    getAncestors,
    pushSnapshot,
    resetHistory,
    applySnapshot,
    clearLastDeepParseParentId,
    applyRestack,
  }
})
