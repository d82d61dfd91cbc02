// The tiles of the bond layer: squares of the scaled field, each a small
// canvas drawn once and kept while the view pans over it. Which tiles a window
// needs, in which order they are drawn (those in view first, nearest the middle
// of the view first), and which bonds changed between what the tiles were drawn
// from and what is to be drawn now.
import type { Atom } from '../../../data/records'
import { DEFAULT_CARD_HEIGHT } from '../constants'
import { bondLine } from './bonds'
import { rectsMeet, type Rect } from '../geometry/rect'
import type { Segment } from '../geometry/segment'
import { drawnPlace, type Point } from '../../../map/point'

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

/** Tiles in drawing order: those meeting the view first, then by distance of their middle from the view's middle. */
export function drawOrder<T extends TileSpot>(tiles: readonly T[], view: Rect): T[] {
  const cx = (view.left + view.right) / 2
  const cy = (view.top + view.bottom) / 2
  const score = (t: T) => {
    const d = Math.hypot((t.rect.left + t.rect.right) / 2 - cx, (t.rect.top + t.rect.bottom) / 2 - cy)
    return rectsMeet(t.rect, view) ? d : d + 1e12
  }
  return tiles.map((t) => ({ t, s: score(t) })).sort((a, b) => a.s - b.s).map((x) => x.t)
}

/** Whether a tile meets the view. */
export const tileInView = (t: TileSpot, view: Rect) => rectsMeet(t.rect, view)

/** What the bonds are drawn from. */
export interface BondState {
  origin: Point
  colour: string
  shown: readonly Atom[]
  /** The places map (replaced, not changed, when atoms move). */
  positions: ReadonlyMap<string, Point>
  heights: ReadonlyMap<string, number>
  parents: ReadonlyMap<string, string | null>
  skip: ReadonlySet<string>
}

/** The state of now; the parents are taken again only when the shown list is another. */
export function bondState(
  before: BondState | null,
  shown: readonly Atom[],
  positions: ReadonlyMap<string, Point>,
  heightOf: (id: string) => number | undefined,
  origin: Point,
  colour: string,
  skip: ReadonlySet<string>,
): BondState {
  const sameList = before !== null && before.shown === shown
  const heights = new Map<string, number>()
  const parents = sameList ? before.parents : new Map<string, string | null>()
  for (const a of shown) {
    heights.set(a.id, heightOf(a.id) ?? DEFAULT_CARD_HEIGHT)
    if (!sameList) (parents as Map<string, string | null>).set(a.id, a.parent_id)
  }
  return { origin, colour, shown, positions, heights, parents, skip }
}

/** The bond of an atom to its parent in a state (field pixels), if it has one there. */
function bondIn(state: BondState, id: string): Segment | null {
  const parent = state.parents.get(id)
  if (parent === null || parent === undefined || parent === id) return null
  const h = state.heights.get(parent)
  if (h === undefined) return null
  const c = drawnPlace(state.positions.get(id))
  const p = drawnPlace(state.positions.get(parent))
  return bondLine(p, h, c, state.origin)
}

/**
 * The bonds that moved from one state to the next, each as it was and as it is
 * (so the tiles they pass through can be drawn again): those of atoms with a new
 * place or parent or that went in or out of the skipped set, and those below an
 * atom with a new height. "all" when nothing was drawn before, or the origin,
 * the colour or the atoms shown changed, or more than `limit` bonds moved.
 */
export function changedBonds(
  before: BondState | null,
  next: BondState,
  childrenOf: (id: string) => readonly Atom[],
  limit: number,
): Segment[] | 'all' {
  if (!before || before.origin !== next.origin || before.colour !== next.colour || before.heights.size !== next.heights.size)
    return 'all'
  const samePlace = (id: string) => {
    const p0 = before.positions.get(id)
    const p1 = next.positions.get(id)
    return p0 === p1 || (p0 !== undefined && p1 !== undefined && p0.x === p1.x && p0.y === p1.y)
  }
  const bonds = new Set<string>()
  const below = new Set<string>()
  for (const a of next.shown) {
    const h0 = before.heights.get(a.id)
    if (h0 === undefined) return 'all'
    const skipped = before.skip.has(a.id) !== next.skip.has(a.id)
    if (!samePlace(a.id) || skipped || before.parents.get(a.id) !== next.parents.get(a.id)) {
      bonds.add(a.id)
      below.add(a.id)
    } else if (h0 !== next.heights.get(a.id)) below.add(a.id)
  }
  for (const id of below) for (const c of childrenOf(id)) bonds.add(c.id)
  if (bonds.size > limit) return 'all'
  const out: Segment[] = []
  for (const id of bonds)
    for (const state of [before, next]) {
      const line = bondIn(state, id)
      if (line) out.push(line)
    }
  return out
}
