// What the line layer draws over the bond tiles: the Skia link lines that pass
// through the drawn window, the bonds that move with a drag, and the rubber
// line of a link being made. Lines that do not pass near the view are left
// out like the cards there.
import type { Ref } from 'vue'
import type { SkiaLink } from '../../../data/records'
import { CARD_WIDTH, DEFAULT_CARD_HEIGHT } from '../constants'
import type { Rect } from '../geometry/rect'
import { clipSegment } from '../geometry/segment'
import { drawnPlace, type Point, type PositionOf } from '../../../map/point'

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

/** The lines the line layer draws, as refs, so a change of lines draws only that layer again. */
export interface LiveLines {
  /** The part of the field the layer covers (field pixels). */
  area: Readonly<Ref<Rect>>
  /** The Skia link lines. */
  links: Readonly<Ref<readonly LinkLine[]>>
  /** The bonds that move with the dragged cards. */
  moving: Readonly<Ref<string>>
  /** The rubber line, from the link source's centre to the pointer. */
  rubber: Readonly<Ref<{ x1: number; y1: number; x2: number; y2: number } | null>>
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
