// A grid of buckets over the places of the shown atoms, so that finding the
// cards and bonds near the view costs what is near the view, not the whole map.
// Everything is kept in atom coordinates (without the field origin) and without
// card heights: the grid is rebuilt only when the atoms or their places change,
// and a query widens its rectangle by the tallest card instead. A query gives
// candidates, a superset of what meets the rectangle; the exact tests stay with
// whoever draws them.
import type { Atom } from '../../data/records'
import type { Rect } from './layers'
import { segmentCells } from './segment'
import { finitePosition, type PositionOf } from './tree'

/** Side of one bucket, in field pixels. */
export const GRID_CELL = 512
/**
 * A bond that passes through more buckets than this (one spanning millions of
 * pixels) is kept on a list every query reads.
 */
const LONG_BOND_CELLS = 4096
/** Bucket coordinates are clamped to this range; the outermost buckets hold everything beyond. */
const CELL_LIMIT = 32767
const KEY_SPAN = 65536

export interface AtomGrid {
  /** The atoms the grid was built over, in their order. */
  readonly atoms: readonly Atom[]
  readonly cell: number
  /** Bucket → indices of the atoms whose card's top-left corner lies in it. */
  readonly cards: ReadonlyMap<number, readonly number[]>
  /** Bucket → indices of the atoms whose bond to their parent passes through it. */
  readonly bonds: ReadonlyMap<number, readonly number[]>
  /** Indices of the atoms whose bond is too long, or too far out, to be put in buckets. */
  readonly longBonds: readonly number[]
}

const cellOf = (v: number, cell: number) => Math.max(-CELL_LIMIT, Math.min(CELL_LIMIT, Math.floor(v / cell)))
const keyOf = (cx: number, cy: number) => (cx + CELL_LIMIT) * KEY_SPAN + (cy + CELL_LIMIT)
const cxOf = (key: number) => Math.floor(key / KEY_SPAN) - CELL_LIMIT
const cyOf = (key: number) => (key % KEY_SPAN) - CELL_LIMIT

function put(map: Map<number, number[]>, key: number, i: number): void {
  const list = map.get(key)
  if (list) list.push(i)
  else map.set(key, [i])
}

/**
 * Buckets the atoms by the top-left corner of their card, and their bonds by
 * the buckets the line from the parent's top centre to the child's top centre
 * passes through (`cardWidth` wide cards). A drawn bond starts at the parent's
 * bottom instead, at most a card's height lower, so a query widens its
 * rectangle upward by the tallest card. Atoms without a place stand at (0, 0).
 */
export function buildAtomGrid(atoms: readonly Atom[], positionOf: PositionOf, cardWidth: number, cell = GRID_CELL): AtomGrid {
  const cards = new Map<number, number[]>()
  const bonds = new Map<number, number[]>()
  const longBonds: number[] = []
  const at = new Map<string, { x: number; y: number }>()
  for (const a of atoms) at.set(a.id, finitePosition(positionOf(a.id)) ?? { x: 0, y: 0 })
  atoms.forEach((a, i) => {
    const p = at.get(a.id)!
    put(cards, keyOf(cellOf(p.x, cell), cellOf(p.y, cell)), i)
    if (a.parent_id === null || a.parent_id === a.id) return
    const pp = at.get(a.parent_id)
    if (!pp) return
    const line = { x1: pp.x + cardWidth / 2, y1: pp.y, x2: p.x + cardWidth / 2, y2: p.y }
    const inRange = (v: number) => Math.abs(Math.floor(v / cell)) <= CELL_LIMIT
    const walked =
      inRange(line.x1) &&
      inRange(line.y1) &&
      inRange(line.x2) &&
      inRange(line.y2) &&
      segmentCells(line, cell, LONG_BOND_CELLS, (cx, cy) => put(bonds, keyOf(cx, cy), i))
    if (!walked) longBonds.push(i)
  })
  return { atoms, cell, cards, bonds, longBonds }
}

export interface GridQuery {
  /** Width of every card. */
  cardWidth: number
  /** No card is taller than this (the tallest known height, or more). */
  maxHeight: number
  /** Take the cards that may meet the rectangle. */
  cards: boolean
  /** Take the atoms whose bond to their parent may meet the rectangle. */
  bonds: boolean
}

/**
 * The atoms whose card or bond may meet the rectangle (atom coordinates), in
 * the grid's order. Every atom that does meet it is among them.
 */
export function gridNear(grid: AtomGrid, rect: Rect, q: GridQuery): Atom[] {
  const picked = new Uint8Array(grid.atoms.length)
  const out: number[] = []
  const take = (list: readonly number[]) => {
    for (const i of list)
      if (!picked[i]) {
        picked[i] = 1
        out.push(i)
      }
  }
  // A card meets the rectangle only if its corner lies up to a card's width to
  // the left of it or a card's height above it; a bond's end on its parent lies
  // up to a card's height below the parent's corner.
  const scan = (map: ReadonlyMap<number, readonly number[]>, left: number, top: number, right: number, bottom: number) => {
    const x1 = cellOf(left, grid.cell)
    const x2 = cellOf(right, grid.cell)
    const y1 = cellOf(top, grid.cell)
    const y2 = cellOf(bottom, grid.cell)
    if (x2 < x1 || y2 < y1) return
    if ((x2 - x1 + 1) * (y2 - y1 + 1) > map.size) {
      for (const [key, list] of map) {
        const cx = cxOf(key)
        const cy = cyOf(key)
        if (cx >= x1 && cx <= x2 && cy >= y1 && cy <= y2) take(list)
      }
      return
    }
    for (let cx = x1; cx <= x2; cx++)
      for (let cy = y1; cy <= y2; cy++) {
        const list = map.get(keyOf(cx, cy))
        if (list) take(list)
      }
  }
  if (q.cards) scan(grid.cards, rect.left - q.cardWidth, rect.top - q.maxHeight, rect.right, rect.bottom)
  if (q.bonds) {
    scan(grid.bonds, rect.left, rect.top - q.maxHeight, rect.right, rect.bottom)
    take(grid.longBonds)
  }
  out.sort((a, b) => a - b)
  return out.map((i) => grid.atoms[i])
}

/** The rectangle moved from field pixels into atom coordinates. */
export function atomRect(rect: Rect, origin: { x: number; y: number }): Rect {
  return { left: rect.left - origin.x, top: rect.top - origin.y, right: rect.right - origin.x, bottom: rect.bottom - origin.y }
}
