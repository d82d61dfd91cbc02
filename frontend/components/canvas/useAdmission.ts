// Cards enter the page a batch per frame, nearest to the middle of the view
// first: a zoom or pan that brings hundreds of cards into range would
// otherwise build them all in one long frame. Cards that leave range go at
// once, and kept cards (open, dragged, new) are never held back.
import { onBeforeUnmount, shallowRef, watch, type Ref } from 'vue'
import type { Atom } from '../../data/records'
import { CARD_WIDTH } from './constants'
import { finitePosition, type Point } from './tree'

/** How many new cards may enter the page in one frame. */
export const ADMIT_PER_FRAME = 60

/**
 * The ids admitted next: those already in, the kept ones, and up to `step`
 * waiting ones, nearest to `centre` (field pixels) first.
 */
export function admitNext(
  wanted: readonly Atom[],
  admitted: ReadonlySet<string>,
  kept: ReadonlySet<string>,
  placeOf: (id: string) => Point,
  centre: Point,
  step: number,
): { ids: Set<string>; waiting: number } {
  const ids = new Set<string>()
  const waiting: { id: string; d: number }[] = []
  for (const a of wanted) {
    if (admitted.has(a.id) || kept.has(a.id)) ids.add(a.id)
    else {
      const p = placeOf(a.id)
      waiting.push({ id: a.id, d: Math.hypot(p.x + CARD_WIDTH / 2 - centre.x, p.y - centre.y) })
    }
  }
  if (waiting.length > step) waiting.sort((a, b) => a.d - b.d)
  for (const w of waiting.slice(0, step)) ids.add(w.id)
  return { ids, waiting: Math.max(0, waiting.length - step) }
}

export function useAdmission(
  wanted: Readonly<Ref<readonly Atom[]>>,
  kept: Readonly<Ref<ReadonlySet<string>>>,
  positionOf: (id: string) => Point | undefined,
  origin: Readonly<Ref<Point>>,
  viewCentre: () => Point,
) {
  const admitted = shallowRef<ReadonlySet<string>>(new Set())
  let frame = 0

  function admit(): void {
    const o = origin.value
    const placeOf = (id: string) => {
      const p = finitePosition(positionOf(id)) ?? { x: 0, y: 0 }
      return { x: p.x + o.x, y: p.y + o.y }
    }
    const next = admitNext(wanted.value, admitted.value, kept.value, placeOf, viewCentre(), ADMIT_PER_FRAME)
    admitted.value = next.ids
    if (next.waiting > 0 && frame === 0)
      frame = requestAnimationFrame(() => {
        frame = 0
        admit()
      })
  }

  watch([wanted, kept], admit, { immediate: true })
  onBeforeUnmount(() => {
    if (frame !== 0) cancelAnimationFrame(frame)
  })

  /** The wanted cards that are in the page now. */
  return { admitted }
}
