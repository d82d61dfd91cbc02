// The records of the atoms store and where each atom stands, in memory: the
// list, the positions map and the fanned atoms, and the changes made to them
// (adding atoms and placing those without a place, applying an edit's plan,
// moving atoms, taking a session's atoms out). Nothing here writes.
//
// Records are never changed in place once they are in the list: a change puts
// a changed copy in its stead and replaces the list, so a card sees a new
// record exactly when its own atom changed. The list and the positions map live
// in shallow refs and are replaced, never mutated.
import { computed, shallowRef } from 'vue'
import type { Atom } from '../data/records'
import type { EditPlan } from '../map/edits'
import { autoPlace, type CardHeightOf } from '../map/placement'
import { finitePosition, isCoordinate, type Point, type PointMap, type PositionMove } from '../map/point'
import { ancestorsOf } from '../map/tree'
import type { AtomView } from './atomView'
import { withoutIds } from './idSets'

export type AtomMemory = ReturnType<typeof createAtomMemory>

export function createAtomMemory(view: AtomView) {
  const atoms = shallowRef<readonly Atom[]>([])
  const positions = shallowRef<PointMap>(new Map())
  const clusterAtomIds = shallowRef<ReadonlySet<string>>(new Set())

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
   * How tall a card is drawn, or would be, when the canvas can tell (it gives
   * this): the placement of new atoms then leaves room below every tall card.
   */
  let cardHeights: CardHeightOf<Atom> | undefined
  /** Hears where the placement put new atoms. */
  let onPlaced: ((places: ReadonlyMap<string, Point>) => void) | undefined
  function useCardHeights(heightOf: CardHeightOf<Atom> | undefined, placed?: (places: ReadonlyMap<string, Point>) => void): void {
    cardHeights = heightOf
    onPlaced = heightOf ? placed : undefined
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
      const placed = autoPlace(unplaced, [...atoms.value, ...list], next, cardHeights)
      for (const a of unplaced) {
        const p = placed.get(a.id)
        if (!p) continue
        a.x = p.x
        a.y = p.y
        next.set(a.id, p)
      }
      onPlaced?.(placed)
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

  return {
    atoms,
    positions,
    clusterAtomIds,
    atomById,
    find,
    getAncestors,
    replaceRecords,
    updateAtom,
    applyMoves,
    useCardHeights,
    addAtoms,
    applyPlan,
    clearSession,
  }
}
