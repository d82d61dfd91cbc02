// The lines of the card view. Bonds: those that pass through the drawn window,
// on a 2D canvas under the cards; during a drag the bonds that move leave that
// canvas and are drawn as one path of the line layer at every pointer move.
// Above them the Skia link lines that pass through the drawn window, and the
// rubber line of a link being made, from the source card's centre to the
// pointer; the line layer covers the drawn window only.
import { computed, ref, shallowRef, type Ref } from 'vue'
import type { Atom } from '../../../data/records'
import { useSkiaStore } from '../../../stores/skia'
import { useAtomsStore } from '../../../stores/atoms'
import { CARD_WIDTH, DEFAULT_CARD_HEIGHT } from '../constants'
import { linkLines, type LiveLines } from './lines'
import { bondPath } from './bonds'
import { visibleRect, type Rect } from '../geometry/rect'
import type { Point } from '../../../map/point'
import { useBondLayer } from './useBondLayer'
import type { CardRegistry } from '../cards/useCardRegistry'
import type { useCardDrag } from '../input/useCardDrag'
import type { SessionTree } from '../cards/useSessionTree'
import type { useViewport } from '../view/useViewport'

export interface LineLayerDeps {
  /** The element on the sizer that holds the bond tiles. */
  bondHost: Ref<HTMLElement | null>
  tree: SessionTree
  zoom: Ref<number>
  registry: CardRegistry
  viewport: ReturnType<typeof useViewport>
  drag: ReturnType<typeof useCardDrag>
  /** The far view is what is drawn (it draws its own bonds). */
  far: Readonly<Ref<boolean>>
  /** Cards are still coming in or going out. */
  admitting: Readonly<Ref<boolean>>
  /** The shown atoms whose bond may pass through the rectangle (field pixels). */
  near: (rect: Rect) => readonly Atom[]
}

export function useLineLayer(deps: LineLayerDeps) {
  const { tree, zoom, registry, viewport, drag } = deps
  const { shown, shownIds, origin, positionOf } = tree
  const atoms = useAtomsStore()
  const skia = useSkiaStore()

  const dragSkip = shallowRef<ReadonlySet<string>>(new Set())
  const dragMoving = shallowRef<Atom[] | null>(null)
  const movingBonds = ref('')
  const notFar = computed(() => !deps.far.value)
  useBondLayer({
    host: deps.bondHost,
    zoom,
    active: notFar,
    window: viewport.cullRect,
    view: () => visibleRect(viewport.scroll.value, viewport.size.value, zoom.value, 0),
    origin,
    shown,
    shownIds,
    positions: () => atoms.positions,
    positionOf,
    heightOf: registry.heightOf,
    childrenOf: (id) => tree.index.value.get(id) ?? [],
    near: deps.near,
    skip: dragSkip,
    busy: deps.admitting,
    wheeling: viewport.wheeling,
    rested: viewport.rested,
    sources: [() => atoms.positions],
    lateSources: [registry.version],
  })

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
  /** The drag has ended: every bond is back on the bond canvas. */
  function dragEnded() {
    dragMoving.value = null
    dragSkip.value = new Set()
    movingBonds.value = ''
  }

  // Only the links that pass through the drawn window: the layer that holds them is no larger.
  const links = computed(() => {
    void registry.version.value
    return linkLines(skia.sessionLinks, shownIds.value, positionOf, origin.value, registry.heightOf, viewport.cullRect.value)
  })

  /** Where the rubber line ends, in field pixels. */
  const rubberEnd = shallowRef<Point | null>(null)
  const rubber = computed(() => {
    const source = skia.linkSourceId
    if (source === null || rubberEnd.value === null || !shownIds.value.has(source)) return null
    const c = tree.placeOf(source)
    const h = registry.heightOf(source) ?? DEFAULT_CARD_HEIGHT
    return { x1: c.x + CARD_WIDTH / 2, y1: c.y + h / 2, x2: rubberEnd.value.x, y2: rubberEnd.value.y }
  })

  const live: LiveLines = { area: viewport.cullRect, links, moving: movingBonds, rubber }
  return { live, rubberEnd, drawMovingBonds, dragEnded }
}
