// The field the cards stand on and how the scroll container looks at it:
// origin, size, zoom steps, drag arithmetic, fit and centring. All in plain
// numbers: field pixels are atom coordinates plus the origin; screen pixels
// are field pixels times the zoom.
import type { Atom } from '../../../data/records'
import {
  BREADCRUMB_CHARS,
  CARD_WIDTH,
  DEFAULT_CARD_HEIGHT,
  EMPTY_ORIGIN,
  FAR_ZOOM,
  FIELD_MARGIN,
  FIT_CARD_HEIGHT,
  FIT_ZOOM,
  HEAD_TOP_OFFSET,
  MIN_FIELD,
  SCROLL_INSET,
  ZOOM_MAX,
  ZOOM_MIN,
  ZOOM_STEP,
} from '../constants'
import { cutWithEllipsis } from '../../../parsing/textCut'
import { drawnPlace, finitePosition, type Point, type PositionOf } from '../../../map/point'

export interface Size {
  width: number
  height: number
}


/** Where atom (0, 0) stands on the field: enough room left and above the leftmost and topmost atom. */
export function fieldOrigin(atoms: readonly Atom[], positionOf: PositionOf): Point {
  if (atoms.length === 0) return { ...EMPTY_ORIGIN }
  let minX = Infinity
  let minY = Infinity
  for (const a of atoms) {
    const p = drawnPlace(positionOf(a.id))
    if (p.x < minX) minX = p.x
    if (p.y < minY) minY = p.y
  }
  return { x: FIELD_MARGIN + Math.max(0, -minX), y: FIELD_MARGIN + Math.max(0, -minY) }
}

/** The field's size: every card plus the margin, never smaller than the minimum. */
export function fieldSize(atoms: readonly Atom[], positionOf: PositionOf, origin: Point): Size {
  if (atoms.length === 0) return { ...MIN_FIELD }
  let maxX = -Infinity
  let maxY = -Infinity
  for (const a of atoms) {
    const p = drawnPlace(positionOf(a.id))
    if (p.x > maxX) maxX = p.x
    if (p.y > maxY) maxY = p.y
  }
  const right = Math.max(0, maxX + CARD_WIDTH)
  const bottom = Math.max(0, maxY + DEFAULT_CARD_HEIGHT)
  return {
    width: Math.max(MIN_FIELD.width, origin.x + right + FIELD_MARGIN),
    height: Math.max(MIN_FIELD.height, origin.y + bottom + FIELD_MARGIN),
  }
}

/**
 * The zoom after one wheel event: a step out for a downward wheel, else a step
 * in; a plain floating-point sum, clamped to the range.
 */
export function wheelZoom(current: number, deltaY: number): number {
  const next = deltaY > 0 ? current - ZOOM_STEP : current + ZOOM_STEP
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, next))
}

/** The scroll that keeps the point under the pointer (relative to the container) in place across a zoom change. */
export function zoomScroll(scroll: Point, pointer: Point, oldZoom: number, newZoom: number): Point {
  const r = newZoom / oldZoom
  return { x: (scroll.x + pointer.x) * r - pointer.x, y: (scroll.y + pointer.y) * r - pointer.y }
}

/** The scroll that keeps the view still when the origin moves. */
export function originShiftScroll(scroll: Point, oldOrigin: Point, newOrigin: Point, zoom: number): Point {
  return { x: scroll.x + (newOrigin.x - oldOrigin.x) * zoom, y: scroll.y + (newOrigin.y - oldOrigin.y) * zoom }
}

/** The scroll that shows the origin near the top-left corner. */
export function originScroll(origin: Point, zoom: number): Point {
  return { x: origin.x * zoom - SCROLL_INSET, y: origin.y * zoom - SCROLL_INSET }
}

/** The pointer in scaled field pixels: relative to the container's corner, plus the scroll. */
export function scaledPointer(client: Point, corner: Point, scroll: Point): Point {
  return { x: client.x - corner.x + scroll.x, y: client.y - corner.y + scroll.y }
}

/** Where the pointer grabbed the card, in scaled field pixels from the card's corner. */
export function grabOffset(scaled: Point, atom: Point, origin: Point, zoom: number): Point {
  return { x: scaled.x - (atom.x + origin.x) * zoom, y: scaled.y - (atom.y + origin.y) * zoom }
}

/** The dragged atom's new place for the pointer at the given scaled field pixel. */
export function dragPosition(scaled: Point, grab: Point, origin: Point, zoom: number): Point {
  return { x: (scaled.x - grab.x) / zoom - origin.x, y: (scaled.y - grab.y) / zoom - origin.y }
}

/** Field coordinates (atom coordinates) of a scaled field pixel. */
export function fieldPoint(scaled: Point, origin: Point, zoom: number): Point {
  return { x: scaled.x / zoom - origin.x, y: scaled.y / zoom - origin.y }
}

/** The centre of the visible area in atom coordinates. */
export function viewCentre(scroll: Point, size: Size, origin: Point, zoom: number): Point {
  return fieldPoint({ x: scroll.x + size.width / 2, y: scroll.y + size.height / 2 }, origin, zoom)
}

export interface Box {
  minX: number
  minY: number
  maxX: number
  maxY: number
}

/**
 * The box fit shows: every shown card that has a place, from the top-left
 * corner to the bottom-right one. A card counts the fit height, or the height
 * it was last drawn with when that is more: so a card not measured yet (as at
 * the first fit of a session) gives the same box as once it is, unless it is
 * tall. Null when none of them has a place.
 */
export function fitBox(atoms: readonly Atom[], positionOf: PositionOf, heightOf: (id: string) => number | undefined): Box | null {
  let box: Box | null = null
  for (const a of atoms) {
    const p = finitePosition(positionOf(a.id))
    if (!p) continue
    const bottom = p.y + Math.max(FIT_CARD_HEIGHT, heightOf(a.id) ?? 0)
    if (!box) box = { minX: p.x, minY: p.y, maxX: p.x + CARD_WIDTH, maxY: bottom }
    else {
      box.minX = Math.min(box.minX, p.x)
      box.minY = Math.min(box.minY, p.y)
      box.maxX = Math.max(box.maxX, p.x + CARD_WIDTH)
      box.maxY = Math.max(box.maxY, bottom)
    }
  }
  return box
}

/**
 * The zoom fit uses: the fit zoom, or less when the box would not fit the
 * visible area with the scroll inset on every side; never below the least zoom.
 */
export function fitZoom(box: Box, size: Size): number {
  if (size.width <= 0 || size.height <= 0) return FIT_ZOOM
  const across = (size.width - 2 * SCROLL_INSET) / (box.maxX - box.minX)
  const down = (size.height - 2 * SCROLL_INSET) / (box.maxY - box.minY)
  return Math.max(ZOOM_MIN, Math.min(FIT_ZOOM, across, down))
}

/** The scroll, at the given zoom, that puts the box's centre in the middle of the container. */
export function fitScroll(box: Box, origin: Point, size: Size, zoom: number): Point {
  const cx = (box.minX + box.maxX) / 2 + origin.x
  const cy = (box.minY + box.maxY) / 2 + origin.y
  return { x: cx * zoom - size.width / 2, y: cy * zoom - size.height / 2 }
}

/** A zoom and the scroll that goes with it. */
export interface ViewPlace {
  zoom: number
  scroll: Point
}

/**
 * The first view of a map. When every card fits at a zoom where titles are
 * drawn (not the far view), that fit. Otherwise the map is larger than the
 * window can show readable: the fit zoom, with the root card horizontally
 * centred a little below the top edge, as head mode shows its card, so the
 * root and the first row of its children are read first. Without a root (no
 * card without a parent has a place) the top-left corner of the box is shown.
 */
export function openingView(box: Box, root: Point | null, origin: Point, size: Size): ViewPlace {
  const fitted = fitZoom(box, size)
  if (fitted >= FAR_ZOOM) return { zoom: fitted, scroll: fitScroll(box, origin, size, fitted) }
  if (root) return { zoom: FIT_ZOOM, scroll: headScroll(root, origin, FIT_ZOOM, size) }
  return {
    zoom: FIT_ZOOM,
    scroll: { x: (box.minX + origin.x) * FIT_ZOOM - SCROLL_INSET, y: (box.minY + origin.y) * FIT_ZOOM - SCROLL_INSET },
  }
}

/** The root a map opens on: of the cards without a parent that have a place, the topmost, then the leftmost. */
export function openingRoot(atoms: readonly Atom[], depthOf: (id: string) => number | undefined, positionOf: PositionOf): Point | null {
  let best: Point | null = null
  for (const a of atoms) {
    if (depthOf(a.id) !== 0) continue
    const p = finitePosition(positionOf(a.id))
    if (p && (!best || p.y < best.y || (p.y === best.y && p.x < best.x))) best = p
  }
  return best
}

/**
 * The scroll that brings a card fully into view, or null when it already is:
 * the card centred; a card larger than the view keeps its top-left corner in it.
 */
export function revealScroll(atom: Point, height: number, origin: Point, zoom: number, size: Size, scroll: Point): Point | null {
  const left = (atom.x + origin.x) * zoom
  const top = (atom.y + origin.y) * zoom
  const w = CARD_WIDTH * zoom
  const h = height * zoom
  const inside = left >= scroll.x && top >= scroll.y && left + w <= scroll.x + size.width && top + h <= scroll.y + size.height
  if (inside) return null
  return {
    x: w > size.width - 2 * SCROLL_INSET ? left - SCROLL_INSET : left + w / 2 - size.width / 2,
    y: h > size.height - 2 * SCROLL_INSET ? top - SCROLL_INSET : top + h / 2 - size.height / 2,
  }
}

/** The scroll that puts a new card's centre point in the middle of the container. */
export function insertScroll(atom: Point, origin: Point, zoom: number, size: Size): Point {
  return {
    x: (atom.x + origin.x + CARD_WIDTH / 2) * zoom - size.width / 2,
    y: (atom.y + origin.y + DEFAULT_CARD_HEIGHT / 2) * zoom - size.height / 2,
  }
}

/** The scroll that centres the head card horizontally, a little below the top edge. */
export function headScroll(atom: Point, origin: Point, zoom: number, size: Size): Point {
  return {
    x: (atom.x + origin.x + CARD_WIDTH / 2) * zoom - size.width / 2,
    y: (atom.y + origin.y) * zoom - HEAD_TOP_OFFSET,
  }
}

/** Where the head bar stands on the field, above the head card. */
export function headBarPlace(head: Point | undefined, origin: Point): Point {
  const p = finitePosition(head) ?? { x: 60, y: 60 }
  return { x: p.x + origin.x, y: Math.max(6, p.y + origin.y - 28) }
}

/** A breadcrumb title: its first characters, with "…" when it was longer. */
export function crumbTitle(title: string, limit = BREADCRUMB_CHARS): string {
  return cutWithEllipsis(title, limit)
}
