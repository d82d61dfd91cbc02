// Panning: a pointer pressed on empty canvas scrolls the view with it.
import type { Ref } from 'vue'
import type { Point } from './tree'

export function usePan(container: Ref<HTMLElement | null>) {
  let pan: { start: Point; scroll: Point; pointerId: number } | null = null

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
    pan = { start: { x: e.clientX, y: e.clientY }, scroll: { x: el.scrollLeft, y: el.scrollTop }, pointerId: e.pointerId }
  }

  /** Returns true when a pan handled the move. */
  function pointerMove(e: PointerEvent): boolean {
    const el = container.value
    if (!pan || !el || e.pointerId !== pan.pointerId) return false
    el.scrollLeft = pan.scroll.x - (e.clientX - pan.start.x)
    el.scrollTop = pan.scroll.y - (e.clientY - pan.start.y)
    return true
  }

  function pointerUp(): void {
    pan = null
  }

  return { pointerDown, pointerMove, pointerUp, panning: () => pan !== null }
}
