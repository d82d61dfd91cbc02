// How the view follows the map: it keeps still when the origin moves, starts
// at the origin when a session is shown, fits once the first cards of a
// session are there, centres on a new atom and on the head, and brings an
// atom the user has just made into view.
import { nextTick, onMounted, watch, type Ref } from 'vue'
import { DEFAULT_CARD_HEIGHT, SCROLL_INSET } from '../constants'
import { finitePosition, type Point } from '../../../map/point'
import {
  fitBox,
  fitScroll,
  fitZoom,
  headScroll,
  insertScroll,
  originScroll,
  originShiftScroll,
  revealScroll,
  type Box,
  type Size,
} from '../geometry/view'
import type { Atom } from '../../../data/records'

export interface ViewFollowDeps {
  container: Ref<HTMLElement | null>
  zoom: Ref<number>
  fitPending: Ref<boolean>
  origin: Ref<Point>
  sessionId: () => string | null
  /** The atoms the map shows: fit takes in every one of their cards. */
  shown: Ref<readonly Atom[]>
  shownCount: () => number
  positionOf: (id: string) => Point | undefined
  insertingId: () => string | null
  headId: () => string | null
  /** The atom to bring fully into view, when shown. */
  revealId: () => string | null
  isShown: (id: string) => boolean
  heightOf: (id: string) => number | undefined
  scrollTo: (p: Point, smooth?: boolean) => void
}

/** How many frames a reveal waits at most for the card to be measured (one never drawn is not). */
const MEASURE_FRAMES = 10

/** Resolves after the next animation frame. */
export const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()))

export function useViewFollow(deps: ViewFollowDeps) {
  const { container, zoom, origin } = deps
  const sizeNow = (): Size => ({ width: container.value?.clientWidth ?? 0, height: container.value?.clientHeight ?? 0 })
  const scrollNow = (): Point => ({ x: container.value?.scrollLeft ?? 0, y: container.value?.scrollTop ?? 0 })

  /** Zoom so that every shown card fits (at most the fit zoom) and centre them; nothing when none has a place. */
  async function fitNow(): Promise<void> {
    const box: Box | null = fitBox(deps.shown.value, deps.positionOf, deps.heightOf)
    if (!box) return
    const z = fitZoom(box, sizeNow())
    zoom.value = z
    await nextTick()
    await nextFrame()
    deps.scrollTo(fitScroll(box, origin.value, sizeNow(), z))
  }

  /** The fit under way, which a reveal waits for. */
  let fitting: Promise<void> | null = null
  function fit(): Promise<void> {
    const run: Promise<void> = fitNow().finally(() => {
      if (fitting === run) fitting = null
    })
    fitting = run
    return run
  }

  // A moved origin moves every card on the field: scroll by as much, after the
  // field has been redrawn and before it is shown.
  watch(
    origin,
    (now, before) => {
      if (!before || (now.x === before.x && now.y === before.y)) return
      deps.scrollTo(originShiftScroll(scrollNow(), before, now, zoom.value))
    },
    { flush: 'post' },
  )

  watch(deps.sessionId, async () => {
    zoom.value = 1
    deps.fitPending.value = true
    await nextTick()
    deps.scrollTo({ x: origin.value.x - SCROLL_INSET, y: origin.value.y - SCROLL_INSET })
  })

  watch(
    () => deps.shownCount() > 0 && deps.fitPending.value,
    async (due) => {
      if (!due) return
      deps.fitPending.value = false
      await nextTick()
      await fit()
    },
  )

  watch(deps.insertingId, (id) => {
    const p = id === null ? undefined : finitePosition(deps.positionOf(id))
    if (p) deps.scrollTo(insertScroll(p, origin.value, zoom.value, sizeNow()), true)
  })

  // Once drawn (and after a fit of the session's first cards), a card that is
  // not fully in view is centred. A card is measured a frame or so after it is
  // drawn: until then it could be taken for shorter than it is and left cut off
  // at the edge, so the reveal waits a few frames for its height.
  watch(deps.revealId, async (id) => {
    if (id === null) return
    await nextTick()
    if (fitting) await fitting
    await nextFrame()
    for (let i = 0; i < MEASURE_FRAMES && deps.heightOf(id) === undefined; i++) await nextFrame()
    const p = finitePosition(deps.positionOf(id))
    if (!p || !deps.isShown(id)) return
    const height = deps.heightOf(id) ?? DEFAULT_CARD_HEIGHT
    const to = revealScroll(p, height, origin.value, zoom.value, sizeNow(), scrollNow())
    if (to) deps.scrollTo(to, true)
  })

  watch(deps.headId, async (id) => {
    const p = id === null ? undefined : finitePosition(deps.positionOf(id))
    if (!p) return
    await nextTick()
    deps.scrollTo(headScroll(p, origin.value, zoom.value, sizeNow()), true)
  })

  onMounted(() => deps.scrollTo(originScroll(origin.value, zoom.value)))

  return { fit, sizeNow, scrollNow }
}
