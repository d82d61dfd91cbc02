// Panning: a pointer pressed on empty canvas scrolls the view with it.
import { DRAG_THRESHOLD } from '../constants'
import type { CanvasContext } from '../canvasContext'
import type { Point } from '../../../map/point'

export function usePan({ elements, viewport }: Pick<CanvasContext, 'elements' | 'viewport'>) {
  const { container } = elements
  let pan: { start: Point; scroll: Point; pointerId: number; moved: boolean } | null = null
  let swallowNextClick = false

  function pointerDown(e: PointerEvent): void {
    const el = container.value
    if (!el || (e.button !== undefined && e.button > 0)) return
    e.preventDefault()
    if (typeof el.setPointerCapture === 'function') {
      try {
        el.setPointerCapture(e.pointerId)
      } catch {
        // the pointer is gone already
      }
    }
    pan = { start: { x: e.clientX, y: e.clientY }, scroll: viewport.scrollNow(), pointerId: e.pointerId, moved: false }
  }

  /** Returns true when a pan handled the move. */
  function pointerMove(e: PointerEvent): boolean {
    const el = container.value
    if (!pan || !el || e.pointerId !== pan.pointerId) return false
    if (!pan.moved && Math.hypot(e.clientX - pan.start.x, e.clientY - pan.start.y) >= DRAG_THRESHOLD) pan.moved = true
    viewport.scrollTo({ x: pan.scroll.x - (e.clientX - pan.start.x), y: pan.scroll.y - (e.clientY - pan.start.y) })
    return true
  }

  function pointerUp(): void {
    // A press that became a pan ends without a click on the background.
    if (pan?.moved) {
      swallowNextClick = true
      setTimeout(() => (swallowNextClick = false), 0)
    }
    pan = null
  }

  /** Whether a click is the one that ends a pan (and must not count as a click). */
  function takeClick(): boolean {
    const was = swallowNextClick
    swallowNextClick = false
    return was
  }

  return { pointerDown, pointerMove, pointerUp, takeClick, panning: () => pan !== null }
}
