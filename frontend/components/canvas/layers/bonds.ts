// How a bond is drawn, in every view: a dashed line from the parent card's
// bottom centre to the child card's top centre. Its dashes, width and opacity;
// the part of each bond that passes through a rectangle, cut so its dashes
// stand where the whole bond's would; the stroking on a 2D canvas (the bond
// tiles of the card view and the far view); and the path of the bonds that
// move with a drag, drawn in the line layer.
import type { Atom } from '../../../data/records'
import { CARD_WIDTH, DEFAULT_CARD_HEIGHT } from '../constants'
import type { Rect } from '../geometry/rect'
import { clipSegment, type Segment } from '../geometry/segment'
import { drawnPlace, type Point, type PositionOf } from '../../../map/point'

/** Length of one dash and its gap along a bond, in field pixels (3 on, 5 off). */
export const BOND_DASH = [3, 5] as const
/** Width of a bond, in field pixels. */
export const BOND_WIDTH = 1.5
/** How much of the bond colour a bond's dashes show. */
export const BOND_OPACITY = 0.7
const DASH_PERIOD = BOND_DASH[0] + BOND_DASH[1]

/** The subset of the 2D context that strokes bonds. */
export type BondContext = Pick<
  CanvasRenderingContext2D,
  'beginPath' | 'moveTo' | 'lineTo' | 'stroke' | 'setLineDash' | 'lineDashOffset' | 'lineWidth' | 'globalAlpha' | 'strokeStyle'
>

/** Whether the atom's bond to its parent is drawn: both are shown, and it is not its own parent. */
export function bondShown(a: Atom, shownIds: ReadonlySet<string>): a is Atom & { parent_id: string } {
  return a.parent_id !== null && a.parent_id !== a.id && shownIds.has(a.id) && shownIds.has(a.parent_id)
}

/**
 * A bond in field pixels: from the parent card's bottom centre to the child
 * card's top centre. The places are atom coordinates.
 */
export function bondLine(parent: Point, parentHeight: number, child: Point, origin: Point): Segment {
  return {
    x1: parent.x + origin.x + CARD_WIDTH / 2,
    y1: parent.y + origin.y + parentHeight,
    x2: child.x + origin.x + CARD_WIDTH / 2,
    y2: child.y + origin.y,
  }
}

const round = (n: number) => Math.round(n * 10) / 10

/**
 * The path of the bonds from each atom of `children` to its parent, when both
 * are shown: from the parent's bottom centre to the child's top centre. With a
 * rectangle, bonds that do not pass through it are left out.
 */
export function bondPath(
  children: readonly Atom[],
  shownIds: ReadonlySet<string>,
  positionOf: PositionOf,
  origin: Point,
  heightOf: (id: string) => number | undefined,
  rect?: Rect,
): string {
  const parts: string[] = []
  for (const a of children) {
    if (!bondShown(a, shownIds)) continue
    const pp = drawnPlace(positionOf(a.parent_id))
    const cp = drawnPlace(positionOf(a.id))
    const line = bondLine(pp, heightOf(a.parent_id) ?? DEFAULT_CARD_HEIGHT, cp, origin)
    if (rect && !clipSegment(line, rect)) continue
    parts.push(`M${round(line.x1)} ${round(line.y1)}L${round(line.x2)} ${round(line.y2)}`)
  }
  return parts.join('')
}

/**
 * The part inside `rect` (field pixels) of each bond from an atom of
 * `children` to its shown parent (from the parent's bottom centre to the
 * child's top centre), as x1, y1, x2, y2 in a row per bond. A cut bond starts
 * a whole number of dash lengths from its true start, so its dashes stand
 * where the whole bond's would. Bonds touching an atom in `skip` are left out.
 */
export function bondSegments(
  children: readonly Atom[],
  shownIds: ReadonlySet<string>,
  positionOf: PositionOf,
  heightOf: (id: string) => number | undefined,
  origin: Point,
  rect: Rect,
  skip?: ReadonlySet<string>,
): number[] {
  const at = (id: string) => drawnPlace(positionOf(id))
  const out: number[] = []
  for (const a of children) {
    if (!bondShown(a, shownIds)) continue
    if (skip && (skip.has(a.id) || skip.has(a.parent_id))) continue
    const line = bondLine(at(a.parent_id), heightOf(a.parent_id) ?? DEFAULT_CARD_HEIGHT, at(a.id), origin)
    const cut = clipSegment(line, rect)
    if (!cut) continue
    const dx = line.x2 - line.x1
    const dy = line.y2 - line.y1
    const length = Math.hypot(dx, dy)
    let t0 = cut.t0
    if (t0 > 0 && length > 0) t0 = (Math.floor((t0 * length) / DASH_PERIOD) * DASH_PERIOD) / length
    out.push(line.x1 + dx * t0, line.y1 + dy * t0, line.x1 + dx * cut.t1, line.y1 + dy * cut.t1)
  }
  return out
}

/**
 * Strokes bonds (as bondSegments gives them) in the bond colour at the bond
 * opacity, `width` field pixels wide at `scale` device pixels per field pixel.
 * Dashed where a dash is at least a device pixel long; farther out, where the
 * dashes blur into a faint line anyway, as a solid line as faint as the dashes.
 * A line at most about a device pixel wide is drawn one device pixel wide with
 * as much ink as its width gives, which the rasteriser draws far faster. Each bond is a
 * path of its own: one path of thousands of long lines is far slower to fill.
 */
export function strokeBondSegments(ctx: BondContext, segments: readonly number[], colour: string, width: number, scale: number): void {
  const dashed = BOND_DASH[0] * scale >= 1
  const thin = width * scale <= 1.25
  ctx.lineWidth = thin ? 1 / scale : width
  ctx.globalAlpha = Math.min(1, BOND_OPACITY * (thin ? width * scale : 1) * (dashed ? 1 : BOND_DASH[0] / DASH_PERIOD))
  ctx.strokeStyle = colour
  ctx.setLineDash(dashed ? [...BOND_DASH] : [])
  ctx.lineDashOffset = 0
  for (let i = 0; i < segments.length; i += 4) {
    ctx.beginPath()
    ctx.moveTo(segments[i], segments[i + 1])
    ctx.lineTo(segments[i + 2], segments[i + 3])
    ctx.stroke()
  }
  ctx.setLineDash([])
  ctx.globalAlpha = 1
}
