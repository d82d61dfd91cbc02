// How the view follows the map: it keeps still when the origin moves, starts
// at the origin when a session is shown, opens on the first cards of a session
// (fitted when they fit readable, else at the root), centres on a new atom and
// on the head, and brings an atom the user has just made into view.
import { nextTick, onMounted, ref, watch } from 'vue'
import { useAtomsStore } from '../../../stores/atoms'
import { useSessionsStore } from '../../../stores/sessions'
import { finitePosition } from '../../../map/point'
import type { CanvasContext } from '../canvasContext'
import { DEFAULT_CARD_HEIGHT, SCROLL_INSET } from '../constants'
import { nextFrame } from '../frameBudget'
import {
  fitBox,
  fitScroll,
  fitZoom,
  headScroll,
  insertScroll,
  openingRoot,
  openingView,
  originScroll,
  originShiftScroll,
  revealScroll,
  type Box,
} from '../geometry/view'

/** How many frames a reveal waits at most for the card to be measured (one never drawn is not). */
const MEASURE_FRAMES = 10

export function useViewFollow({ viewport, tree, registry }: CanvasContext) {
  const atoms = useAtomsStore()
  const sessions = useSessionsStore()
  const { zoom, scrollTo, scrollNow, sizeNow } = viewport
  const { origin, shown, positionOf } = tree
  const { heightOf } = registry
  /** The session shown last has not been fitted yet. */
  const fitPending = ref(true)

  /** Zoom so that every shown card fits (at most the fit zoom) and centre them; nothing when none has a place. */
  async function fitNow(): Promise<void> {
    const box: Box | null = fitBox(shown.value, positionOf, heightOf)
    if (!box) return
    const z = fitZoom(box, sizeNow())
    zoom.value = z
    await nextTick()
    await nextFrame()
    scrollTo(fitScroll(box, origin.value, sizeNow(), z))
  }

  /**
   * The first view of the session's map: fitted when every card fits at a
   * zoom that draws titles, else readable at its root (see `openingView`).
   */
  async function openNow(): Promise<void> {
    const box: Box | null = fitBox(shown.value, positionOf, heightOf)
    if (!box) return
    const root = openingRoot(shown.value, (id) => tree.depths.value.get(id), positionOf)
    const z = openingView(box, root, origin.value, sizeNow()).zoom
    zoom.value = z
    await nextTick()
    await nextFrame()
    scrollTo(openingView(box, root, origin.value, sizeNow()).scroll)
  }

  /** The fit (or the first view) under way, which a reveal waits for. */
  let fitting: Promise<void> | null = null
  function follow(run: Promise<void>): Promise<void> {
    const tracked: Promise<void> = run.finally(() => {
      if (fitting === tracked) fitting = null
    })
    fitting = tracked
    return tracked
  }
  const fit = (): Promise<void> => follow(fitNow())

  // A moved origin moves every card on the field: scroll by as much, after the
  // field has been redrawn and before it is shown.
  watch(
    origin,
    (now, before) => {
      if (!before || (now.x === before.x && now.y === before.y)) return
      scrollTo(originShiftScroll(scrollNow(), before, now, zoom.value))
    },
    { flush: 'post' },
  )

  watch(
    () => sessions.activeSessionId,
    async () => {
      zoom.value = 1
      fitPending.value = true
      await nextTick()
      scrollTo({ x: origin.value.x - SCROLL_INSET, y: origin.value.y - SCROLL_INSET })
    },
  )

  // A map that became empty (undone, deleted) opens again with the next
  // atoms it gets, as a page imported into it.
  watch(
    () => shown.value.length === 0,
    (empty) => {
      if (empty) fitPending.value = true
    },
  )

  watch(
    () => shown.value.length > 0 && fitPending.value,
    async (due) => {
      if (!due) return
      fitPending.value = false
      await nextTick()
      await follow(openNow())
    },
  )

  watch(
    () => atoms.insertingAtomId,
    (id) => {
      const p = id === null ? undefined : finitePosition(positionOf(id))
      if (p) scrollTo(insertScroll(p, origin.value, zoom.value, sizeNow()), true)
    },
  )

  // Once drawn (and after a fit of the session's first cards), a card that is
  // not fully in view is centred. A card is measured a frame or so after it is
  // drawn: until then it could be taken for shorter than it is and left cut off
  // at the edge, so the reveal waits a few frames for its height.
  watch(
    () => atoms.revealAtomId,
    async (id) => {
      if (id === null) return
      await nextTick()
      if (fitting) await fitting
      await nextFrame()
      for (let i = 0; i < MEASURE_FRAMES && heightOf(id) === undefined; i++) await nextFrame()
      const p = finitePosition(positionOf(id))
      if (!p || !tree.shownIds.value.has(id)) return
      const height = heightOf(id) ?? DEFAULT_CARD_HEIGHT
      const to = revealScroll(p, height, origin.value, zoom.value, sizeNow(), scrollNow())
      if (to) scrollTo(to, true)
    },
  )

  watch(
    () => atoms.headAtomId,
    async (id) => {
      const p = id === null ? undefined : finitePosition(positionOf(id))
      if (!p) return
      await nextTick()
      scrollTo(headScroll(p, origin.value, zoom.value, sizeNow()), true)
    },
  )

  onMounted(() => scrollTo(originScroll(origin.value, zoom.value)))

  return { fit }
}
