// Keeps the far view's 2D canvas (the size of the visible area, under the
// scroll container) in step with the map: drawn for the visible part of the
// field at most once per frame whenever the view, the atoms or their places
// change. While the wheel runs and drawing is costly, what is drawn is only
// moved and scaled with the view (a transform on the canvas), and drawn again
// once the wheel rests. As the far view is left, its boxes stay for the cards
// that have not come in yet, then the canvas is emptied.
import { computed, onBeforeUnmount, onMounted, ref, shallowRef, watch, type Ref, type WatchSource } from 'vue'
import type { Atom } from '../../../data/records'
import { LAYER_DRAW_MS } from '../constants'
import { drawFarMap } from './farMap'
import { layerColours } from './layerColours'
import type { Rect } from '../geometry/rect'
import type { Point } from '../../../map/point'

export interface FarLayerDeps {
  canvas: Ref<HTMLCanvasElement | null>
  container: Ref<HTMLElement | null>
  /** The far view is what is drawn. */
  active: Ref<boolean>
  zoom: Ref<number>
  /** The container's scroll, as read at the last frame. */
  scroll: Ref<Point>
  origin: Ref<Point>
  shownIds: Ref<ReadonlySet<string>>
  /** Atoms drawn as full cards (not as boxes). */
  kept: Ref<ReadonlySet<string>>
  positionOf: (id: string) => Point | undefined
  heightOf: (id: string) => number | undefined
  /**
   * The shown atoms whose box or bond may meet the rectangle (field pixels), in
   * shown order; every one that does must be among them.
   */
  near: (rect: Rect) => readonly Atom[]
  /** The cards wanted but not in the page yet, and how many still wait. */
  waiting: () => readonly Atom[]
  waitingCount: Ref<number>
  /** A run of wheel steps is under way; `rested` changes when it ends. */
  wheeling: () => boolean
  rested: Ref<number>
  /** Further things whose change needs a redraw. */
  sources: WatchSource[]
}

export function useFarLayer(deps: FarLayerDeps) {
  let frame = 0
  let cleared = true
  /** How long the last drawing took. */
  let lastMs = 0
  /** The far view was left and its cards are still coming in. */
  const leaving = ref(false)
  /** The scroll and zoom the bitmap was drawn for. */
  const drawnAt = shallowRef<{ scroll: Point; zoom: number } | null>(null)

  /** Between drawings the canvas follows the view: moved and scaled from where it was drawn. */
  const style = computed(() => {
    const d = drawnAt.value
    if (!d) return {}
    const k = deps.zoom.value / d.zoom
    const s = deps.scroll.value
    const tx = d.scroll.x * k - s.x
    const ty = d.scroll.y * k - s.y
    if (k === 1 && tx === 0 && ty === 0) return {}
    return { transform: `translate(${tx}px, ${ty}px) scale(${k})`, transformOrigin: '0 0' }
  })

  function draw(): void {
    const showing = deps.active.value || leaving.value
    if (!showing && cleared) return
    const c = deps.canvas.value
    const el = deps.container.value
    // Drawn by the processor, as the bond tiles are: thousands of short paths drawn
    // through the GPU path cost far more, and with software GL (no GPU device) a
    // far view's first frames took hundreds of milliseconds.
    const ctx = c?.getContext('2d', { willReadFrequently: true })
    if (!c || !el || !ctx) return
    const ratio = window.devicePixelRatio || 1
    const width = el.clientWidth
    const height = el.clientHeight
    if (c.width !== Math.round(width * ratio) || c.height !== Math.round(height * ratio)) {
      c.width = Math.round(width * ratio)
      c.height = Math.round(height * ratio)
      c.style.width = `${width}px`
      c.style.height = `${height}px`
    }
    const scroll = { x: el.scrollLeft, y: el.scrollTop }
    const zoom = deps.zoom.value
    drawnAt.value = { scroll, zoom }
    if (!showing) {
      ctx.setTransform(1, 0, 0, 1, 0, 0)
      ctx.clearRect(0, 0, c.width, c.height)
      cleared = true
      return
    }
    cleared = false
    const t0 = performance.now()
    const seen = { left: scroll.x / zoom, top: scroll.y / zoom, right: (scroll.x + width) / zoom, bottom: (scroll.y + height) / zoom }
    const { border, surface } = layerColours()
    const view = { scroll, size: { width, height }, zoom, origin: deps.origin.value, ratio }
    const colours = { surface, border, bond: border }
    const list = deps.active.value ? deps.near(seen) : deps.waiting()
    drawFarMap(ctx, list, deps.shownIds.value, deps.kept.value, deps.positionOf, deps.heightOf, view, colours, deps.active.value)
    lastMs = performance.now() - t0
  }

  /**
   * Redraws at the next frame (once, however often it is asked). While the
   * wheel runs, a costly drawing of the same view waits for the wheel to rest.
   */
  function request(): void {
    if (frame !== 0) return
    frame = requestAnimationFrame(() => {
      frame = 0
      if (deps.wheeling() && !cleared && lastMs > LAYER_DRAW_MS) return
      draw()
    })
  }

  /** Redraws now, whatever the wheel does (the view changed its kind). */
  function force(): void {
    lastMs = 0
    request()
  }

  watch(deps.active, (now, before) => {
    leaving.value = before === true && !now && deps.waitingCount.value > 0
    force()
  })
  watch(deps.waitingCount, (n) => {
    if (n === 0 && leaving.value) {
      leaving.value = false
      force()
    }
  })
  watch([deps.zoom, deps.origin, deps.shownIds, deps.kept, deps.rested, ...deps.sources], request)
  onMounted(() => {
    deps.container.value?.addEventListener('scroll', request, { passive: true })
    request()
  })
  onBeforeUnmount(() => {
    deps.container.value?.removeEventListener('scroll', request)
    if (frame !== 0) cancelAnimationFrame(frame)
  })

  return { request, style }
}
