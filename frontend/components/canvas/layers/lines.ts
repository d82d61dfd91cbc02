// What the line layer draws, and which cards are near enough to the visible
// area to be rendered at all. Lines that do not pass near the view are left
// out like the cards there.
import type { Atom, SkiaLink } from '../../../data/records'
import { CARD_WIDTH, DEFAULT_CARD_HEIGHT } from '../constants'
import { clipSegment, type Rect, type Segment } from '../geometry/segment'
import { drawnPlace, type Point, type PositionOf } from '../../../map/point'

export type { Rect } from '../geometry/segment'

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

/**
 * Ids of the atoms whose card meets the rectangle. A card's height is its
 * known one, else `unknownHeight`. Atoms without a place stand at (0, 0).
 */
export function cullAtoms(
  atoms: readonly Atom[],
  positionOf: PositionOf,
  origin: Point,
  heightOf: (id: string) => number | undefined,
  rect: Rect,
  unknownHeight: number,
): Set<string> {
  const ids = new Set<string>()
  for (const a of atoms) {
    const p = drawnPlace(positionOf(a.id))
    const left = p.x + origin.x
    const top = p.y + origin.y
    if (left > rect.right || left + CARD_WIDTH < rect.left || top > rect.bottom) continue
    if (top + (heightOf(a.id) ?? unknownHeight) < rect.top) continue
    ids.add(a.id)
  }
  return ids
}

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

/** One drawn cross-link: its ends (card centres) and the midpoint where its dot sits. */
export interface LinkLine {
  id: string
  x1: number
  y1: number
  x2: number
  y2: number
  mx: number
  my: number
  hasNote: boolean
}

/**
 * The lines of the links whose both ends are shown, between the centres of the
 * two cards. With a rectangle, lines that do not pass through it are left out.
 */
export function linkLines(
  links: readonly SkiaLink[],
  shownIds: ReadonlySet<string>,
  positionOf: PositionOf,
  origin: Point,
  heightOf: (id: string) => number | undefined,
  rect?: Rect,
): LinkLine[] {
  const centre = (id: string): Point => {
    const p = drawnPlace(positionOf(id))
    return { x: p.x + origin.x + CARD_WIDTH / 2, y: p.y + origin.y + (heightOf(id) ?? DEFAULT_CARD_HEIGHT) / 2 }
  }
  const out: LinkLine[] = []
  for (const l of links) {
    if (!shownIds.has(l.from_id) || !shownIds.has(l.to_id)) continue
    const a = centre(l.from_id)
    const b = centre(l.to_id)
    if (rect && !clipSegment({ x1: a.x, y1: a.y, x2: b.x, y2: b.y }, rect)) continue
    out.push({ id: l.id, x1: a.x, y1: a.y, x2: b.x, y2: b.y, mx: (a.x + b.x) / 2, my: (a.y + b.y) / 2, hasNote: !!l.note })
  }
  return out
}
