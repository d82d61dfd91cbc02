// The map zoomed far out, drawn on one 2D canvas instead of as elements: each
// card a plain box in its colour, each bond a dashed line. At that size text
// is unreadable, and thousands of elements would make every frame slow.
import type { Atom } from '../../data/records'
import { CARD_WIDTH, DEFAULT_CARD_HEIGHT } from './constants'
import { finitePosition, type Point, type PositionOf } from './tree'

export interface FarView {
  /** Scroll of the container, in screen pixels. */
  scroll: Point
  /** The container's inner size, in screen pixels. */
  size: { width: number; height: number }
  zoom: number
  origin: Point
  /** Device pixels per CSS pixel. */
  ratio: number
}

export interface FarColours {
  surface: string
  border: string
  bond: string
}

/** The subset of the 2D context the drawing uses. */
export type FarContext = Pick<
  CanvasRenderingContext2D,
  | 'setTransform'
  | 'clearRect'
  | 'beginPath'
  | 'moveTo'
  | 'lineTo'
  | 'stroke'
  | 'fillRect'
  | 'strokeRect'
  | 'setLineDash'
  | 'fillStyle'
  | 'strokeStyle'
  | 'lineWidth'
  | 'globalAlpha'
>

/** The atom whose box is under a field pixel (the last drawn, so the topmost), if any. */
export function hitBox(
  atoms: readonly Atom[],
  positionOf: PositionOf,
  origin: Point,
  heightOf: (id: string) => number | undefined,
  fieldPx: Point,
): string | null {
  for (let i = atoms.length - 1; i >= 0; i--) {
    const a = atoms[i]
    const p = finitePosition(positionOf(a.id)) ?? { x: 0, y: 0 }
    const left = p.x + origin.x
    const top = p.y + origin.y
    const h = heightOf(a.id) ?? DEFAULT_CARD_HEIGHT
    if (fieldPx.x >= left && fieldPx.x <= left + CARD_WIDTH && fieldPx.y >= top && fieldPx.y <= top + h) return a.id
  }
  return null
}

/**
 * Draws the boxes and bonds of the given atoms that meet the view. Atoms in
 * `skip` are drawn elsewhere (as full cards) and get no box here.
 * Returns how many boxes were drawn.
 */
export function drawFarMap(
  ctx: FarContext,
  atoms: readonly Atom[],
  shownIds: ReadonlySet<string>,
  skip: ReadonlySet<string>,
  positionOf: PositionOf,
  heightOf: (id: string) => number | undefined,
  view: FarView,
  colours: FarColours,
): number {
  const { zoom, origin, ratio } = view
  ctx.setTransform(1, 0, 0, 1, 0, 0)
  ctx.clearRect(0, 0, view.size.width * ratio, view.size.height * ratio)
  const k = zoom * ratio
  ctx.setTransform(k, 0, 0, k, -view.scroll.x * ratio, -view.scroll.y * ratio)
  // The visible part of the field, in field pixels.
  const left = view.scroll.x / zoom
  const top = view.scroll.y / zoom
  const right = left + view.size.width / zoom
  const bottom = top + view.size.height / zoom
  const at = (id: string) => {
    const p = finitePosition(positionOf(id)) ?? { x: 0, y: 0 }
    return { x: p.x + origin.x, y: p.y + origin.y }
  }

  ctx.beginPath()
  for (const a of atoms) {
    if (a.parent_id === null || !shownIds.has(a.parent_id) || a.parent_id === a.id) continue
    const pp = at(a.parent_id)
    const cp = at(a.id)
    const x1 = pp.x + CARD_WIDTH / 2
    const y1 = pp.y + (heightOf(a.parent_id) ?? DEFAULT_CARD_HEIGHT)
    const x2 = cp.x + CARD_WIDTH / 2
    const y2 = cp.y
    if (Math.max(x1, x2) < left || Math.min(x1, x2) > right || Math.max(y1, y2) < top || Math.min(y1, y2) > bottom) continue
    ctx.moveTo(x1, y1)
    ctx.lineTo(x2, y2)
  }
  ctx.setLineDash([3, 5])
  ctx.lineWidth = Math.max(1.5, 1 / zoom)
  ctx.globalAlpha = 0.7
  ctx.strokeStyle = colours.bond
  ctx.stroke()
  ctx.setLineDash([])
  ctx.globalAlpha = 1

  // Boxes first, then their outlines, then the colour strips: each style is
  // set once per pass rather than once per box, which is what makes a far view
  // of thousands of boxes slow to draw.
  const boxes: { a: Atom; x: number; y: number; h: number }[] = []
  for (const a of atoms) {
    if (skip.has(a.id)) continue
    const p = at(a.id)
    const h = heightOf(a.id) ?? DEFAULT_CARD_HEIGHT
    if (p.x > right || p.x + CARD_WIDTH < left || p.y > bottom || p.y + h < top) continue
    boxes.push({ a, x: p.x, y: p.y, h })
  }
  ctx.fillStyle = colours.surface
  for (const b of boxes) ctx.fillRect(b.x, b.y, CARD_WIDTH, b.h)
  ctx.lineWidth = 1 / zoom
  ctx.strokeStyle = colours.border
  for (const b of boxes) ctx.strokeRect(b.x, b.y, CARD_WIDTH, b.h)
  let strip = ''
  for (const b of boxes) {
    if (!b.a.color) continue
    if (b.a.color !== strip) {
      strip = b.a.color
      ctx.fillStyle = strip
    }
    ctx.fillRect(b.x, b.y, 3 / zoom, b.h)
  }
  const drawn = boxes.length
  // Leave no transform behind: whoever clears the canvas next clears all of it.
  ctx.setTransform(1, 0, 0, 1, 0, 0)
  return drawn
}
