// The lines of the card view. Bonds: those that pass through the drawn window,
// on a 2D canvas under the cards; during a drag the bonds that move leave that
// canvas and are drawn as one path of the line layer at every frame of the drag.
// Above them the Skia link lines that pass through the drawn window, and the
// rubber line of a link being made, from the source card's centre to the
// pointer; the line layer covers the drawn window only.
import { computed, ref, shallowRef, type Ref } from 'vue'
import type { Atom } from '../../../data/records'
import type { Point } from '../../../map/point'
import { useSkiaStore } from '../../../stores/skia'
import type { CanvasContext } from '../canvasContext'
import { CARD_WIDTH, DEFAULT_CARD_HEIGHT } from '../constants'
import { bondPath } from './bonds'
import { linkLines, type LiveLines } from './lines'
import { useBondLayer } from './useBondLayer'

/**
 * `bondHost`: the element on the sizer that holds the bond tiles; `rubberEnd`:
 * where the rubber line ends (field pixels), while a link is being made.
 */
export function useLineLayer(canvas: CanvasContext, bondHost: Readonly<Ref<HTMLElement | null>>, rubberEnd: Readonly<Ref<Point | null>>) {
  const { viewport, tree, registry, drag, cards } = canvas
  const { shown, shownIds, origin, positionOf } = tree
  const skia = useSkiaStore()

  const dragSkip = shallowRef<ReadonlySet<string>>(new Set())
  const dragMoving = shallowRef<Atom[] | null>(null)
  const movingBonds = ref('')
  useBondLayer(canvas, bondHost, dragSkip)

  /** Draws the bonds that move with the dragged cards where they stand now: once per frame of a drag. */
  function drawMovingBonds() {
    if (!dragMoving.value) {
      const moving = drag.movingIds()
      const touches = (a: Atom) => moving.has(a.id) || (a.parent_id !== null && moving.has(a.parent_id))
      dragMoving.value = shown.value.filter(touches)
      dragSkip.value = new Set(moving)
    }
    movingBonds.value = bondPath(dragMoving.value, shownIds.value, drag.livePositionOf, origin.value, registry.heightOf)
  }
  // The far view draws its own bonds, the moving ones too.
  drag.onFrame(() => {
    if (!cards.far.value) drawMovingBonds()
  })
  // The drag has ended: every bond is back on the bond canvas.
  drag.onEnd(() => {
    dragMoving.value = null
    dragSkip.value = new Set()
    movingBonds.value = ''
  })

  // Only the links that pass through the drawn window: the layer that holds them is no larger.
  const links = computed(() => {
    void registry.version.value
    return linkLines(skia.sessionLinks, shownIds.value, positionOf, origin.value, registry.heightOf, viewport.cullRect.value)
  })

  const rubber = computed(() => {
    const source = skia.linkSourceId
    if (source === null || rubberEnd.value === null || !shownIds.value.has(source)) return null
    const c = tree.placeOf(source)
    const h = registry.heightOf(source) ?? DEFAULT_CARD_HEIGHT
    return { x1: c.x + CARD_WIDTH / 2, y1: c.y + h / 2, x2: rubberEnd.value.x, y2: rubberEnd.value.y }
  })

  const live: LiveLines = { area: viewport.cullRect, links, moving: movingBonds, rubber }
  return { live }
}
