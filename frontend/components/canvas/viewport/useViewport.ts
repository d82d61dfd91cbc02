// The scroll container's view of the field: the zoom; the scroll and the size,
// kept as read at most once per frame, and read from the container here alone
// (whoever needs them as they are now asks scrollNow and sizeNow); and the
// rectangle of the field near enough to the view for its cards and lines to be
// drawn (the drawn window). That rectangle reaches well past the view and is
// moved only when the view comes close to its edge, so a small pan changes
// nothing that is drawn.
//
// It also knows when a run of wheel steps is under way and when the wheel has
// rested (wheelRest.ts), so that costly drawing can wait for the rest. The wheel
// path reads no layout: the container's corner is kept from its last resize, and
// the scroll is the one last written or read.
import { onBeforeUnmount, onMounted, ref, shallowRef, type Ref } from 'vue'
import { CULL_MARGIN_PX } from '../constants'
import { rectContains, visibleRect, type Rect } from '../geometry/rect'
import type { Point } from '../../../map/point'
import type { Size } from '../geometry/view'
import { WheelRest } from './wheelRest'

export function useViewport(container: Readonly<Ref<HTMLElement | null>>) {
  /** Screen pixels per field pixel. */
  const zoom = ref(1)
  /** The container's scroll and size, as read at the last frame. */
  const scroll = shallowRef<Point>({ x: 0, y: 0 })
  const size = shallowRef<Size>({ width: 0, height: 0 })
  /** The drawn window (field pixels). */
  const cullRect = shallowRef<Rect>({ left: 0, top: 0, right: 0, bottom: 0 })
  /** The zoom the drawn window was taken at. */
  const cullZoom = shallowRef(0)
  /** Counts the times the wheel came to rest after a run of steps. */
  const rested = shallowRef(0)
  let frame = 0
  let cornerAt: Point | null = null
  /** The scroll as last written here or read, for the wheel path. */
  let known: Point | null = null
  const rest = new WheelRest()
  let restFrame = 0
  /** The field pixel under the pointer at the last wheel step. */
  let wheelFocus: Point | null = null
  /** Where the cards of the drawn window come in first (field pixels); null: the view's middle. */
  let windowFocus: Point | null = null

  /** The container's scroll as it is now (a layout read). */
  function scrollNow(): Point {
    const el = container.value
    return el ? { x: el.scrollLeft, y: el.scrollTop } : { x: 0, y: 0 }
  }

  /** The container's size as it is now (a layout read). */
  function sizeNow(): Size {
    const el = container.value
    return el ? { width: el.clientWidth, height: el.clientHeight } : { width: 0, height: 0 }
  }

  /** Reads the container now and moves the drawn window when the view nears its edge. */
  function read(): void {
    if (!container.value) return
    const s = scroll.value
    const sNow = scrollNow()
    if (s.x !== sNow.x || s.y !== sNow.y) scroll.value = sNow
    known = scroll.value
    const z = size.value
    const zNow = sizeNow()
    if (z.width !== zNow.width || z.height !== zNow.height) size.value = zNow
    const inner = visibleRect(scroll.value, size.value, zoom.value, CULL_MARGIN_PX / 4)
    if (cullZoom.value !== zoom.value || !rectContains(cullRect.value, inner)) {
      windowFocus = cullZoom.value !== zoom.value ? wheelFocus : null
      cullZoom.value = zoom.value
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

  /** Scrolls the container to `p` (smoothly when asked): whoever moves the view does it here. */
  function scrollTo(p: Point, smooth = false): void {
    const el = container.value
    if (!el) return
    if (smooth && typeof el.scrollTo === 'function') el.scrollTo({ left: p.x, top: p.y, behavior: 'smooth' })
    else {
      el.scrollLeft = p.x
      el.scrollTop = p.y
      known = scrollNow()
    }
    schedule()
  }

  /** The scroll for a wheel step: while the wheel runs, the one it last set (no layout read). */
  function wheelScroll(): Point {
    if (rest.wheeling && known) return known
    return scrollNow()
  }

  /**
   * A wheel step around `focus` (the field pixel under the pointer): the cards
   * of the window it brings come in from there outward. The run of steps ends
   * once the wheel has rested for a moment.
   */
  function wheelStep(focus: Point): void {
    wheelFocus = focus
    rest.step(performance.now())
    if (restFrame === 0) restFrame = requestAnimationFrame(watchRest)
  }

  /** Looks at every frame of a run whether the wheel has rested. */
  function watchRest(): void {
    restFrame = 0
    if (rest.frame(performance.now())) rested.value++
    else if (rest.wheeling) restFrame = requestAnimationFrame(watchRest)
  }

  /** Whether a run of wheel steps is under way. */
  const wheeling = () => rest.wheeling

  /** The visible part of the field (field pixels), as read at the last frame. */
  const visible = (): Rect => visibleRect(scroll.value, size.value, zoom.value, 0)

  /** Where the cards of the drawn window come in first: the pointer of the wheel that moved it, else the view's middle (field pixels). */
  function focus(): Point {
    if (windowFocus) return windowFocus
    const z = zoom.value
    return { x: (scroll.value.x + size.value.width / 2) / z, y: (scroll.value.y + size.value.height / 2) / z }
  }

  /** The container's top-left corner on screen, as last laid out (read again after a resize). */
  function corner(): Point {
    if (cornerAt) return cornerAt
    const r = container.value?.getBoundingClientRect()
    return r ? { x: r.left, y: r.top } : { x: 0, y: 0 }
  }
  const forgetCorner = () => {
    cornerAt = null
  }

  let resize: ResizeObserver | null = null
  onMounted(() => {
    const el = container.value
    if (!el) return
    el.addEventListener('scroll', schedule, { passive: true })
    window.addEventListener('resize', forgetCorner)
    if (typeof ResizeObserver === 'function') {
      resize = new ResizeObserver(() => {
        // Layout is done when this runs: the rectangle costs nothing to read.
        const r = el.getBoundingClientRect()
        cornerAt = { x: r.left, y: r.top }
        schedule()
      })
      resize.observe(el)
    }
    read()
  })
  onBeforeUnmount(() => {
    container.value?.removeEventListener('scroll', schedule)
    window.removeEventListener('resize', forgetCorner)
    resize?.disconnect()
    if (frame !== 0) cancelAnimationFrame(frame)
    if (restFrame !== 0) cancelAnimationFrame(restFrame)
  })

  return {
    zoom,
    scroll,
    size,
    cullRect,
    cullZoom,
    rested,
    read,
    schedule,
    scrollNow,
    sizeNow,
    scrollTo,
    visible,
    corner,
    wheelScroll,
    wheelStep,
    wheeling,
    focus,
  }
}

export type Viewport = ReturnType<typeof useViewport>
