// Cards enter and leave the page a batch per frame, within a budget of time
// per frame: a zoom or pan that brings hundreds of cards into range, or the
// far view that takes them all out, would otherwise do it all in one long
// frame. Cards come in nearest to the focus (the pointer of the wheel, else
// the middle of the view) first and go farthest first. Kept cards (open,
// dragged, new) are never held back, and a card whose atom is no longer shown
// at all goes at once; one that is only out of range may stay a few frames,
// except when every card out of range is to leave at once (the far view, which
// draws the map without them: cards still in the page there only cost frames).
import { nextTick, onScopeDispose, shallowRef, watch, type Ref } from 'vue'
import type { Atom } from '../../../data/records'
import { CARD_WIDTH, FRAME_BUDGET_MS } from '../constants'
import { mapFrameClock, WorkPace } from '../frameBudget'
import { drawnPlace, type Point } from '../../../map/point'

/** The fewest and the most cards that enter (or leave) in one frame. */
const ADMIT_MIN = 4
const ADMIT_MAX = 240

export interface AdmitStep {
  /** How many waiting cards may enter now. */
  add: number
  /** How many cards out of range may leave now. */
  remove: number
}

/**
 * The ids in the page next: the wanted ones already in, the kept ones, up to
 * `step.add` waiting ones nearest to `focus` (field pixels) first, and of the
 * cards in the page that are not wanted, those that may stay (`stays`) except
 * the `step.remove` farthest ones. With how many came in, went out, and still wait.
 */
export function admitNext(
  wanted: readonly Atom[],
  present: ReadonlySet<string>,
  kept: ReadonlySet<string>,
  stays: (id: string) => boolean,
  placeOf: (id: string) => Point,
  focus: Point,
  step: AdmitStep,
): { ids: Set<string>; added: number; removed: number; waiting: number } {
  const distance = (id: string) => {
    const p = placeOf(id)
    return Math.hypot(p.x + CARD_WIDTH / 2 - focus.x, p.y - focus.y)
  }
  const ids = new Set<string>()
  const waiting: { id: string; d: number }[] = []
  let added = 0
  for (const a of wanted) {
    if (present.has(a.id)) ids.add(a.id)
    else if (kept.has(a.id)) {
      ids.add(a.id)
      added++
    } else waiting.push({ id: a.id, d: distance(a.id) })
  }
  if (waiting.length > step.add) waiting.sort((a, b) => a.d - b.d)
  for (const w of waiting.slice(0, step.add)) ids.add(w.id)
  added += Math.min(step.add, waiting.length)

  const leaving: { id: string; d: number }[] = []
  let removed = 0
  for (const id of present) {
    if (ids.has(id)) continue
    if (stays(id)) leaving.push({ id, d: distance(id) })
    else removed++
  }
  if (leaving.length > step.remove) leaving.sort((a, b) => b.d - a.d)
  for (const l of leaving.slice(step.remove)) ids.add(l.id)
  removed += Math.min(step.remove, leaving.length)
  const waitingAfter = Math.max(0, waiting.length - step.add) + Math.max(0, leaving.length - step.remove)
  return { ids, added, removed, waiting: waitingAfter }
}

export function useAdmission(
  wanted: Readonly<Ref<readonly Atom[]>>,
  kept: Readonly<Ref<ReadonlySet<string>>>,
  /** Whether a card out of range may still stay a few frames (its atom is shown). */
  stays: (id: string) => boolean,
  positionOf: (id: string) => Point | undefined,
  origin: Readonly<Ref<Point>>,
  focus: () => Point,
  /** Whether every card out of range leaves at once rather than a batch per frame. */
  allLeave: () => boolean = () => false,
) {
  const present = shallowRef<ReadonlySet<string>>(new Set())
  /** How many cards still wait to enter or leave. */
  const pending = shallowRef(0)
  // Taking a card out costs less than building one: each has its own pace.
  const addPace = new WorkPace(0.5)
  const removePace = new WorkPace(0.1)
  let frame = 0

  function admit(): void {
    const o = origin.value
    // Half the frame's budget for each way, of what the frame has left.
    const half = mapFrameClock.left(FRAME_BUDGET_MS) / 2
    const placeOf = (id: string) => {
      const p = drawnPlace(positionOf(id))
      return { x: p.x + o.x, y: p.y + o.y }
    }
    const step = {
      add: addPace.batch(half, ADMIT_MIN, ADMIT_MAX),
      remove: allLeave() ? Infinity : removePace.batch(half, ADMIT_MIN, ADMIT_MAX),
    }
    const next = admitNext(wanted.value, present.value, kept.value, stays, placeOf, focus(), step)
    if (next.added > 0 || next.removed > 0) {
      const t0 = performance.now()
      present.value = next.ids
      // The cards are built (or taken out) when the page is next updated.
      void nextTick(() => {
        const ms = performance.now() - t0
        const total = next.added + next.removed
        addPace.learn(next.added, (ms * next.added) / total)
        removePace.learn(next.removed, (ms * next.removed) / total)
      })
    }
    pending.value = next.waiting
    if (next.waiting > 0 && frame === 0)
      frame = requestAnimationFrame((t) => {
        frame = 0
        mapFrameClock.frame(t)
        admit()
      })
  }

  watch([wanted, kept], admit, { immediate: true })
  onScopeDispose(() => {
    if (frame !== 0) cancelAnimationFrame(frame)
  })

  /** The cards in the page now, and how many still wait to enter or leave. */
  return { present, pending }
}
