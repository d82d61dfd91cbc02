// Straight segments against rectangles and grids: which part of a line lies in
// a rectangle, and which grid cells a line passes through. Bonds are found and
// drawn by where they pass, so a long bond that crosses the view is drawn and
// one that only has its box there is not.
import type { Rect } from './rect'

/** A segment from (x1, y1) to (x2, y2). */
export interface Segment {
  x1: number
  y1: number
  x2: number
  y2: number
}

/**
 * The part of the segment inside the rectangle (edges included), as the
 * parameters t0 ≤ t1 in [0, 1] along it, or null when it misses the rectangle.
 */
export function clipSegment(s: Segment, r: Rect): { t0: number; t1: number } | null {
  let t0 = 0
  let t1 = 1
  const dx = s.x2 - s.x1
  const dy = s.y2 - s.y1
  // One edge at a time: p·t ≤ q keeps the inside of that edge.
  const edge = (p: number, q: number): boolean => {
    if (p === 0) return q >= 0
    const t = q / p
    if (p < 0) {
      if (t > t1) return false
      if (t > t0) t0 = t
    } else {
      if (t < t0) return false
      if (t < t1) t1 = t
    }
    return true
  }
  if (
    edge(-dx, s.x1 - r.left) &&
    edge(dx, r.right - s.x1) &&
    edge(-dy, s.y1 - r.top) &&
    edge(dy, r.bottom - s.y1)
  )
    return { t0, t1 }
  return null
}

/**
 * Calls `visit` with the coordinates of every cell (side `cell`) the segment
 * passes through, from its first end to its second, each once; cells are
 * numbered by floor(v / cell). Stops early, returning false, once more than
 * `limit` cells were visited.
 */
export function segmentCells(
  s: Segment,
  cell: number,
  limit: number,
  visit: (cx: number, cy: number) => void,
): boolean {
  let cx = Math.floor(s.x1 / cell)
  let cy = Math.floor(s.y1 / cell)
  const ex = Math.floor(s.x2 / cell)
  const ey = Math.floor(s.y2 / cell)
  const n = Math.abs(ex - cx) + Math.abs(ey - cy) + 1
  if (!Number.isFinite(n) || n > limit) return false
  const dx = s.x2 - s.x1
  const dy = s.y2 - s.y1
  const stepX = dx > 0 ? 1 : -1
  const stepY = dy > 0 ? 1 : -1
  // Parameter along the segment at which it crosses the next cell border on each axis.
  const nextBorder = (from: number, c: number, step: number) => (step > 0 ? (c + 1) * cell : c * cell) - from
  let tMaxX = dx === 0 ? Infinity : nextBorder(s.x1, cx, stepX) / dx
  let tMaxY = dy === 0 ? Infinity : nextBorder(s.y1, cy, stepY) / dy
  const tDeltaX = dx === 0 ? Infinity : (cell / dx) * stepX
  const tDeltaY = dy === 0 ? Infinity : (cell / dy) * stepY
  visit(cx, cy)
  // Every step moves one cell along one axis; the walk ends in the last cell.
  for (let i = 1; i < n; i++) {
    if (cx !== ex && (tMaxX < tMaxY || cy === ey)) {
      cx += stepX
      tMaxX += tDeltaX
    } else {
      cy += stepY
      tMaxY += tDeltaY
    }
    visit(cx, cy)
  }
  return true
}
