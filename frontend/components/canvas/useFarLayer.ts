// Keeps the far view's 2D canvas in step with the map: redrawn at most once
// per frame whenever the view, the atoms or their places change.
import { onBeforeUnmount, onMounted, watch, type Ref, type WatchSource } from 'vue'
import type { Atom } from '../../data/records'
import { drawFarMap, type FarColours } from './farMap'
import type { Rect } from './layers'
import type { Point } from './tree'

export interface FarLayerDeps {
  canvas: Ref<HTMLCanvasElement | null>
  container: Ref<HTMLElement | null>
  active: Ref<boolean>
  zoom: Ref<number>
  origin: Ref<Point>
  shown: Ref<readonly Atom[]>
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
  /** Further things whose change needs a redraw. */
  sources: WatchSource[]
}

const FALLBACK: FarColours = { surface: '#161618', border: '#3c3c44', bond: '#3c3c44' }

export function useFarLayer(deps: FarLayerDeps) {
  let frame = 0
  let cleared = true

  function colours(el: HTMLElement): FarColours {
    const cs = getComputedStyle(el)
    const v = (name: string, fallback: string) => cs.getPropertyValue(name).trim() || fallback
    const border = v('--color-border', FALLBACK.border)
    return { surface: v('--color-surface', FALLBACK.surface), border, bond: border }
  }

  function draw(): void {
    if (!deps.active.value && cleared) return
    const c = deps.canvas.value
    const el = deps.container.value
    const ctx = c?.getContext('2d')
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
    if (!deps.active.value) {
      if (!cleared) {
        ctx.setTransform(1, 0, 0, 1, 0, 0)
        ctx.clearRect(0, 0, c.width, c.height)
      }
      cleared = true
      return
    }
    cleared = false
    const zoom = deps.zoom.value
    const scroll = { x: el.scrollLeft, y: el.scrollTop }
    const seen = { left: scroll.x / zoom, top: scroll.y / zoom, right: (scroll.x + width) / zoom, bottom: (scroll.y + height) / zoom }
    drawFarMap(
      ctx,
      deps.near(seen),
      deps.shownIds.value,
      deps.kept.value,
      deps.positionOf,
      deps.heightOf,
      {
        scroll,
        size: { width, height },
        zoom,
        origin: deps.origin.value,
        ratio,
      },
      colours(el),
    )
  }

  /** Redraws at the next frame (once, however often it is asked). */
  function request(): void {
    if (frame !== 0) return
    frame = requestAnimationFrame(() => {
      frame = 0
      draw()
    })
  }

  watch([deps.active, deps.zoom, deps.origin, deps.shown, deps.kept, ...deps.sources], request)
  onMounted(() => {
    deps.container.value?.addEventListener('scroll', request, { passive: true })
    request()
  })
  onBeforeUnmount(() => {
    deps.container.value?.removeEventListener('scroll', request)
    if (frame !== 0) cancelAnimationFrame(frame)
  })

  return { request }
}
