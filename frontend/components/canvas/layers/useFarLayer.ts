// Keeps the far view's 2D canvas (the size of the visible area, under the
// scroll container) in step with the map: drawn for the visible part of the
// field at most once per frame whenever the view, the atoms or their places
// change. While the wheel runs and drawing is costly, what is drawn is only
// moved and scaled with the view (a transform on the canvas), and drawn again
// once the wheel rests. As the far view is left, its boxes stay for the cards
// that have not come in yet, then the canvas is emptied.
import { computed, onBeforeUnmount, onMounted, ref, shallowRef, watch, type Ref } from 'vue'
import type { Point } from '../../../map/point'
import type { CanvasContext } from '../canvasContext'
import { LAYER_DRAW_MS } from '../constants'
import { drawFarMap } from './farMap'
import { layerColours, onThemeChange } from './layerColours'

/** `canvas`: the far view's 2D canvas. */
export function useFarLayer({ elements, viewport, tree, registry, drag, cards }: CanvasContext, canvas: Readonly<Ref<HTMLCanvasElement | null>>) {
  const { container } = elements
  const { zoom } = viewport
  /** The far view is what is drawn. */
  const active = cards.far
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
    const k = zoom.value / d.zoom
    const s = viewport.scroll.value
    const tx = d.scroll.x * k - s.x
    const ty = d.scroll.y * k - s.y
    if (k === 1 && tx === 0 && ty === 0) return {}
    return { transform: `translate(${tx}px, ${ty}px) scale(${k})`, transformOrigin: '0 0' }
  })

  function draw(): void {
    const showing = active.value || leaving.value
    if (!showing && cleared) return
    const c = canvas.value
    // Drawn by the processor, as the bond tiles are: thousands of short paths drawn
    // through the GPU path cost far more, and with software GL (no GPU device) a
    // far view's first frames took hundreds of milliseconds.
    const ctx = c?.getContext('2d', { willReadFrequently: true })
    if (!c || !container.value || !ctx) return
    const ratio = window.devicePixelRatio || 1
    const { width, height } = viewport.sizeNow()
    if (c.width !== Math.round(width * ratio) || c.height !== Math.round(height * ratio)) {
      c.width = Math.round(width * ratio)
      c.height = Math.round(height * ratio)
      c.style.width = `${width}px`
      c.style.height = `${height}px`
    }
    const scroll = viewport.scrollNow()
    const z = zoom.value
    drawnAt.value = { scroll, zoom: z }
    if (!showing) {
      ctx.setTransform(1, 0, 0, 1, 0, 0)
      ctx.clearRect(0, 0, c.width, c.height)
      cleared = true
      return
    }
    cleared = false
    const t0 = performance.now()
    const seen = { left: scroll.x / z, top: scroll.y / z, right: (scroll.x + width) / z, bottom: (scroll.y + height) / z }
    const { border, surface, bond } = layerColours()
    const view = { scroll, size: { width, height }, zoom: z, origin: tree.origin.value, ratio }
    const colours = { surface, border, bond }
    // In the far view, the boxes and bonds near the view (those that move with a drag too);
    // as it is left, the boxes of the cards not in the page yet. Kept cards are drawn as cards.
    const list = active.value ? cards.nearDuringDrag(seen) : cards.waiting()
    drawFarMap(ctx, list, tree.shownIds.value, cards.keptIds.value, drag.livePositionOf, registry.heightOf, view, colours, active.value)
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
      if (viewport.wheeling() && !cleared && lastMs > LAYER_DRAW_MS) return
      draw()
    })
  }

  /** Redraws now, whatever the wheel does (the view changed its kind). */
  function force(): void {
    lastMs = 0
    request()
  }

  watch(active, (now, before) => {
    leaving.value = before === true && !now && cards.pending.value > 0
    force()
  })
  watch(cards.pending, (n) => {
    if (n === 0 && leaving.value) {
      leaving.value = false
      force()
    }
  })
  watch([zoom, tree.origin, tree.shownIds, cards.keptIds, viewport.rested, cards.grid, registry.version, viewport.size], request)
  // The boxes that move with a drag are drawn at every frame of it.
  drag.onFrame(() => {
    if (active.value) request()
  })
  // What is drawn keeps the colours it was drawn in: a new theme draws it again.
  let stopTheme = () => {}
  onMounted(() => {
    stopTheme = onThemeChange(force)
    container.value?.addEventListener('scroll', request, { passive: true })
    request()
  })
  onBeforeUnmount(() => {
    stopTheme()
    container.value?.removeEventListener('scroll', request)
    if (frame !== 0) cancelAnimationFrame(frame)
  })

  return { request, style }
}
