// Whether a wheel over the atom popup scrolls something inside it. The popup
// has its own scrolling; a wheel that finds nothing there left to scroll in its
// direction goes on to the canvas, which zooms.

export interface ScrollBox {
  scrollTop: number
  scrollHeight: number
  clientHeight: number
}

/** Whether the box can still scroll by a wheel of this vertical delta (down when positive). */
export function canScrollBy(box: ScrollBox, deltaY: number): boolean {
  const room = box.scrollHeight - box.clientHeight
  if (room <= 1) return false
  if (deltaY > 0) return box.scrollTop < room - 1
  if (deltaY < 0) return box.scrollTop > 0
  return false
}

/**
 * Whether an element from `target` up to `root` (both included) scrolls
 * vertically and can still scroll by the wheel's delta.
 */
export function wheelScrollsWithin(target: Element | null, root: Element | null, deltaY: number): boolean {
  if (!root) return false
  if (!target || !root.contains(target)) return false
  for (let el: Element | null = target; el; el = el.parentElement) {
    const overflow = getComputedStyle(el).overflowY
    if ((overflow === 'auto' || overflow === 'scroll') && canScrollBy(el, deltaY)) return true
    if (el === root) break
  }
  return false
}
