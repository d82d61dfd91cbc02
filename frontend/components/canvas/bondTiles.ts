// The tiles of the bond layer: squares of the scaled field, each a small
// canvas drawn once and kept while the view pans over it. Which tiles a window
// needs, and in which order they are drawn: those in view first, nearest the
// middle of the view first.
import type { Rect } from './layers'

/** Side of a tile in screen pixels (at the zoom the tiles are drawn for). */
export const TILE_PX = 512

export interface TileSpot {
  i: number
  j: number
  /** The part of the field it covers, in field pixels. */
  rect: Rect
}

export const tileKey = (i: number, j: number) => `${i},${j}`

/** The field rectangle of tile (i, j) at a zoom. */
export function tileRect(i: number, j: number, zoom: number, side = TILE_PX): Rect {
  const s = side / zoom
  return { left: i * s, top: j * s, right: (i + 1) * s, bottom: (j + 1) * s }
}

/** The tiles that meet a rectangle of the field (field pixels) at a zoom. */
export function tilesFor(rect: Rect, zoom: number, side = TILE_PX): TileSpot[] {
  const s = side / zoom
  const i1 = Math.floor(rect.left / s)
  const i2 = Math.ceil(rect.right / s) - 1
  const j1 = Math.floor(rect.top / s)
  const j2 = Math.ceil(rect.bottom / s) - 1
  const out: TileSpot[] = []
  for (let j = j1; j <= j2; j++) for (let i = i1; i <= i2; i++) out.push({ i, j, rect: tileRect(i, j, zoom, side) })
  return out
}

const meets = (a: Rect, b: Rect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom

/** Tiles in drawing order: those meeting the view first, then by distance of their middle from the view's middle. */
export function drawOrder<T extends TileSpot>(tiles: readonly T[], view: Rect): T[] {
  const cx = (view.left + view.right) / 2
  const cy = (view.top + view.bottom) / 2
  const score = (t: T) => {
    const d = Math.hypot((t.rect.left + t.rect.right) / 2 - cx, (t.rect.top + t.rect.bottom) / 2 - cy)
    return meets(t.rect, view) ? d : d + 1e12
  }
  return tiles.map((t) => ({ t, s: score(t) })).sort((a, b) => a.s - b.s).map((x) => x.t)
}

/** Whether a tile meets the view. */
export const tileInView = (t: TileSpot, view: Rect) => meets(t.rect, view)
