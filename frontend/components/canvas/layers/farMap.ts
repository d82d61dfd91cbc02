// The map drawn on 2D canvases instead of as elements. Zoomed far out each card
// is a plain box in its colour; at that size text is unreadable, and thousands
// of elements would make every frame slow. Bonds are dashed lines, in the far
// view as in the card view, where they lie under the cards (bonds.ts draws them).
//
// A canvas covers the drawn window of the field (a rectangle a little larger
// than the view): it is drawn for that window only, each bond found by where it
// passes and cut to the window.
import type { Atom } from '../../../data/records'
import { CARD_WIDTH, DEFAULT_CARD_HEIGHT } from '../constants'
import { BOND_WIDTH, bondSegments, strokeBondSegments } from './bonds'
import { drawnPlace, type Point, type PositionOf } from '../../../map/point'

export interface FarView {
  /** Where the canvas's top-left corner stands on the scaled field, in screen pixels. */
  scroll: Point
  /** The canvas's size, in screen pixels. */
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
  | 'lineDashOffset'
  | 'fillStyle'
  | 'strokeStyle'
  | 'lineWidth'
  | 'globalAlpha'
>

/**
 * Draws the boxes and bonds of the given atoms that meet the view. Atoms in
 * `skip` are drawn elsewhere (as full cards) and get no box here. Without
 * `bonds`, boxes only (the cards still to come in as the far view is left).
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
  bonds = true,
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
    const p = drawnPlace(positionOf(id))
    return { x: p.x + origin.x, y: p.y + origin.y }
  }
  if (bonds) {
    const segments = bondSegments(atoms, shownIds, positionOf, heightOf, origin, { left, top, right, bottom })
    strokeBondSegments(ctx, segments, colours.bond, Math.max(BOND_WIDTH, 1 / zoom), k)
  }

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
