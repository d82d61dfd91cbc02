// The scroll container's view of the field: zoom, scroll and size, read at
// most once per frame, and the rectangle of the field near enough to the view
// for its cards to be rendered. That rectangle reaches well past the view and
// is moved only when the view comes close to its edge, so a small pan changes
// nothing that is rendered.
import { onBeforeUnmount, onMounted, shallowRef, type Ref } from 'vue'
import { CULL_MARGIN_PX } from './constants'
import { visibleRect, type Rect } from './layers'
import type { Point } from './tree'
import type { Size } from './view'

/** Whether the inner rectangle lies inside the outer one. */
export function rectContains(outer: Rect, inner: Rect): boolean {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom
}

export function useViewport(container: Ref<HTMLElement | null>, zoom: Ref<number>) {
  const scroll = shallowRef<Point>({ x: 0, y: 0 })
  const size = shallowRef<Size>({ width: 0, height: 0 })
  const cullRect = shallowRef<Rect>({ left: 0, top: 0, right: 0, bottom: 0 })
  let cullZoom = 0
  let frame = 0

  /** Reads the container now and moves the render rectangle when the view nears its edge. */
  function read(): void {
    const el = container.value
    if (!el) return
    const s = scroll.value
    if (s.x !== el.scrollLeft || s.y !== el.scrollTop) scroll.value = { x: el.scrollLeft, y: el.scrollTop }
    const z = size.value
    if (z.width !== el.clientWidth || z.height !== el.clientHeight) size.value = { width: el.clientWidth, height: el.clientHeight }
    const inner = visibleRect(scroll.value, size.value, zoom.value, CULL_MARGIN_PX / 4)
    if (cullZoom !== zoom.value || !rectContains(cullRect.value, inner)) {
      cullZoom = zoom.value
      cullRect.value = visibleRect(scroll.value, size.value, zoom.value, CULL_MARGIN_PX)
    }
  }

  /** Reads the container at the next frame (once, however often it is asked). */
  function schedule(): void {
    if (frame !== 0) return
    frame = requestAnimationFrame(() => {
      frame = 0
      read()
    })
  }

  function scrollTo(p: Point, smooth = false): void {
    const el = container.value
    if (!el) return
    if (smooth && typeof el.scrollTo === 'function') el.scrollTo({ left: p.x, top: p.y, behavior: 'smooth' })
    else {
      el.scrollLeft = p.x
      el.scrollTop = p.y
    }
    schedule()
  }

  /** The container's top-left corner on screen. */
  function corner(): Point {
    const r = container.value?.getBoundingClientRect()
    return r ? { x: r.left, y: r.top } : { x: 0, y: 0 }
  }

  let resize: ResizeObserver | null = null
  onMounted(() => {
    const el = container.value
    if (!el) return
    el.addEventListener('scroll', schedule, { passive: true })
    if (typeof ResizeObserver === 'function') {
      resize = new ResizeObserver(schedule)
      resize.observe(el)
    }
    read()
  })
  onBeforeUnmount(() => {
    container.value?.removeEventListener('scroll', schedule)
    resize?.disconnect()
    if (frame !== 0) cancelAnimationFrame(frame)
  })

  return { scroll, size, cullRect, read, schedule, scrollTo, corner }
}
