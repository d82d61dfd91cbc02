// The undo history: a bounded stack of map states with a cursor.
//
// Snapshots are frozen, kept out of reactivity, and share the copies of atoms
// and positions that did not change since the snapshot before them, so taking
// one costs a comparison per atom and memory only for what changed. Beside a
// state the history keeps the cross links that went away on the way into it
// (with the atoms they joined), for undo to bring back.
import { defineStore } from 'pinia'
import { computed, markRaw, ref, shallowRef, toRaw } from 'vue'
import type { Atom, SkiaLink } from '../data/records'
import type { Point, PointMap } from '../map/point'

export const HISTORY_LIMIT = 50

export interface Snapshot {
  /** Copies of every atom at the time of the push. Frozen: copy before changing. */
  readonly atoms: readonly Readonly<Atom>[]
  /** Copies of the positions entries: atom id → {x, y}. */
  readonly positions: ReadonlyMap<string, Readonly<Point>>
}

/** Whether two records hold the same fields with the same values. */
export function sameFields(a: object, b: object): boolean {
  const ka = Object.keys(a)
  if (ka.length !== Object.keys(b).length) return false
  for (const k of ka) {
    if ((a as Record<string, unknown>)[k] !== (b as Record<string, unknown>)[k]) return false
    if (!Object.prototype.hasOwnProperty.call(b, k)) return false
  }
  return true
}

/** The live list a snapshot was copied from, and the error atoms it left out. */
interface Source {
  list: readonly Atom[]
  errorIds: ReadonlySet<string>
}
const sources = new WeakMap<Snapshot, Source>()

/**
 * The live list a snapshot was copied from, when known: the snapshot holds a
 * copy of each of its records but the error atoms, in its order, with the same
 * fields. Records are never changed in place, so a record that is still the
 * very one a copy was taken from still equals the copy.
 */
export function copiedFrom(snapshot: Snapshot): readonly Atom[] | undefined {
  return sources.get(snapshot)?.list
}

/**
 * Copies the live state field by field, reusing the previous snapshot's copy
 * of any atom or position that is unchanged. With `listReplacedOnChange` the
 * caller promises that it never changes its list or a record in it in place
 * (the atoms store swaps in a new list on every change): a state taken again
 * from the very list of the previous one, as in a run of moves, then reuses
 * that snapshot's atom copies whole instead of comparing every atom.
 */
export function takeSnapshot(
  atoms: readonly Atom[],
  positions: PointMap,
  previous?: Snapshot,
  listReplacedOnChange = false,
): Snapshot {
  const list = toRaw(atoms)
  const known = previous ? sources.get(previous) : undefined
  let atomCopies: readonly Readonly<Atom>[]
  let errorIds: ReadonlySet<string>
  if (listReplacedOnChange && previous && known && known.list === list) {
    atomCopies = previous.atoms
    errorIds = known.errorIds
  } else {
    const prevAtoms = new Map<string, Readonly<Atom>>()
    if (previous) for (const a of previous.atoms) prevAtoms.set(a.id, a)
    const copies: Readonly<Atom>[] = []
    // An atom that only shows a failure is never part of a state.
    const errors = new Set<string>()
    for (const live of list) {
      const raw = toRaw(live)
      if (raw.error) {
        errors.add(raw.id)
        continue
      }
      const prev = prevAtoms.get(raw.id)
      copies.push(prev && sameFields(raw, prev) ? prev : Object.freeze({ ...raw }))
    }
    atomCopies = Object.freeze(copies)
    errorIds = errors
  }
  const positionCopies = new Map<string, Readonly<Point>>()
  for (const [id, live] of toRaw(positions).entries()) {
    if (errorIds.has(id)) continue
    const raw = toRaw(live)
    const prev = previous?.positions.get(id)
    positionCopies.set(id, prev && prev.x === raw.x && prev.y === raw.y ? prev : Object.freeze({ x: raw.x, y: raw.y }))
  }
  const snapshot: Snapshot = markRaw(Object.freeze({ atoms: atomCopies, positions: positionCopies }))
  sources.set(snapshot, { list, errorIds })
  return snapshot
}

export const useHistoryStore = defineStore('history', () => {
  const _stack = shallowRef<Snapshot[]>([])
  const _cursor = ref(-1)
  /**
   * The cross links that went away on the way into a state, with the atoms
   * they joined (copies, notes included): undo out of that state brings them
   * back, redo into it takes them away again.
   */
  const linksAway = new WeakMap<Snapshot, readonly SkiaLink[]>()
  /** The state the last travel left, and the one it arrived at. */
  let lastTravel: { from: Snapshot; to: Snapshot } | null = null

  const canUndo = computed(() => _cursor.value > 0)
  const canRedo = computed(() => _cursor.value < _stack.value.length - 1)

  /**
   * Records a new state: drops the redo tail, appends, keeps the newest 50.
   * `listReplacedOnChange`: see takeSnapshot.
   */
  function push(atoms: readonly Atom[], positions: PointMap, listReplacedOnChange = false) {
    const kept = _stack.value.slice(0, _cursor.value + 1)
    kept.push(takeSnapshot(atoms, positions, kept[kept.length - 1], listReplacedOnChange))
    if (kept.length > HISTORY_LIMIT) kept.splice(0, kept.length - HISTORY_LIMIT)
    _stack.value = kept
    _cursor.value = kept.length - 1
  }

  /**
   * Takes the state again into the snapshot `step` instead of recording a new
   * one, when `step` is still the newest snapshot and the current one (nothing
   * recorded, undone or redone since). False, changing nothing, otherwise.
   */
  function amend(step: Snapshot, atoms: readonly Atom[], positions: PointMap, listReplacedOnChange = false): boolean {
    const last = _stack.value.length - 1
    if (last < 0 || _cursor.value !== last || _stack.value[last] !== step) return false
    const kept = _stack.value.slice(0, last)
    const taken = takeSnapshot(atoms, positions, kept[kept.length - 1] ?? step, listReplacedOnChange)
    const away = linksAway.get(step)
    if (away) linksAway.set(taken, away)
    kept.push(taken)
    _stack.value = kept
    return true
  }

  /** Moves the cursor by step (−1 undo, +1 redo) and returns that state, or nothing at either end. */
  function travel(step: number): Snapshot | undefined {
    const target = _cursor.value + step
    if (!Number.isInteger(target) || target < 0 || target >= _stack.value.length) return undefined
    const from = _stack.value[_cursor.value]
    _cursor.value = target
    const to = _stack.value[target]
    lastTravel = from ? { from, to } : null
    return to
  }

  /** Notes links (copied) that went away on the way into `snapshot`, with those noted before. */
  function noteLinksAway(snapshot: Snapshot, links: readonly SkiaLink[]): void {
    if (links.length === 0) return
    const byId = new Map((linksAway.get(snapshot) ?? []).map((l) => [l.id, l]))
    for (const l of links) byId.set(l.id, Object.freeze({ ...l }))
    linksAway.set(snapshot, Object.freeze([...byId.values()]))
  }

  /** The links that went away on the way into `snapshot`. */
  function linksAwayAt(snapshot: Snapshot): readonly SkiaLink[] {
    return linksAway.get(snapshot) ?? []
  }

  /** The state the travel that arrived at `snapshot` left, while that travel is the last one. */
  function leftFor(snapshot: Snapshot): Snapshot | undefined {
    return lastTravel?.to === snapshot ? lastTravel.from : undefined
  }

  function reset() {
    lastTravel = null
    _stack.value = []
    _cursor.value = -1
  }

  return { _stack, _cursor, canUndo, canRedo, push, amend, travel, reset, noteLinksAway, linksAwayAt, leftFor }
})
