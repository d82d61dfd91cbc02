// Rectangles of the field: the one type every part of the map measures with,
// the part of the field a scroll shows, and how two rectangles lie to each other.
import type { Point } from '../../../map/point'

/** A rectangle in field pixels. */
export interface Rect {
  left: number
  top: number
  right: number
  bottom: number
}

/** Whether the inner rectangle lies inside the outer one (edges included). */
export function rectContains(outer: Rect, inner: Rect): boolean {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom
}

/** Whether two rectangles share more than an edge. */
export function rectsMeet(a: Rect, b: Rect): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom
}

/**
 * The field-pixel rectangle that the container shows, grown by a margin given
 * in screen pixels on every side.
 */
export function visibleRect(scroll: Point, size: { width: number; height: number }, zoom: number, marginPx: number): Rect {
  return {
    left: (scroll.x - marginPx) / zoom,
    top: (scroll.y - marginPx) / zoom,
    right: (scroll.x + size.width + marginPx) / zoom,
    bottom: (scroll.y + size.height + marginPx) / zoom,
  }
}

/** The rectangle moved from field pixels into atom coordinates. */
export function atomRect(rect: Rect, origin: Point): Rect {
  return { left: rect.left - origin.x, top: rect.top - origin.y, right: rect.right - origin.x, bottom: rect.bottom - origin.y }
}
