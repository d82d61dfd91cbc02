// A grid of buckets over the places of the shown atoms, so that finding the
// cards and bonds near the view costs what is near the view, not the whole map.
// Everything is kept in atom coordinates (without the field origin) and without
// card heights: the grid is rebuilt only when the atoms or their places change,
// and a query widens its rectangle by the tallest card instead. A query gives
// candidates, a superset of what meets the rectangle; the exact tests stay with
// whoever draws them.
import type { Atom } from '../../../data/records'
import type { Rect } from '../geometry/rect'
import { segmentCells } from '../geometry/segment'
import { finitePosition, type PositionOf } from '../../../map/point'

/** Side of one bucket, in field pixels. */
export const GRID_CELL = 512
/**
 * A bond that passes through more buckets than this (one spanning millions of
 * pixels) is kept on a list every query reads.
 */
const LONG_BOND_CELLS = 4096
/**
 * Bucket coordinates are clamped to this range (8 million field pixels each
 * way); the outermost buckets hold everything beyond. Keys then stay small
 * integers, which maps look up fastest.
 */
const CELL_LIMIT = 16383
const KEY_SPAN = 32768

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
  /** Atom id → its index in `atoms`. */
  readonly indexOf: ReadonlyMap<string, number>
  /** Index → indices of the atoms that name it as parent. */
  readonly childrenOf: ReadonlyMap<number, readonly number[]>
  /** Where each atom stood when the grid was made. */
  readonly positionOf: PositionOf
}

const ORIGIN = { x: 0, y: 0 }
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
  const indexOf = new Map<string, number>()
  const childrenOf = new Map<number, number[]>()
  atoms.forEach((a, i) => indexOf.set(a.id, i))
  const walk = bondWalker(atoms, indexOf, positionOf, cardWidth, cell)
  for (let i = 0; i < atoms.length; i++) {
    const a = atoms[i]
    const p = finitePosition(positionOf(a.id)) ?? ORIGIN
    put(cards, keyOf(cellOf(p.x, cell), cellOf(p.y, cell)), i)
    const parent = a.parent_id === null || a.parent_id === a.id ? undefined : indexOf.get(a.parent_id)
    if (parent === undefined) continue
    put(childrenOf, parent, i)
    if (!walk(i, (key) => put(bonds, key, i))) longBonds.push(i)
  }
  return { atoms, cell, cards, bonds, longBonds, indexOf, childrenOf, positionOf }
}

/**
 * Walks the buckets an atom's bond passes through (from its parent's top
 * centre to its own), giving each bucket's key; false when it has no parent
 * among the atoms or its bond is too long, or too far out, for buckets.
 */
function bondWalker(atoms: readonly Atom[], indexOf: ReadonlyMap<string, number>, positionOf: PositionOf, cardWidth: number, cell: number) {
  const inRange = (v: number) => Math.abs(Math.floor(v / cell)) <= CELL_LIMIT
  let visitKey: (key: number) => void = () => undefined
  const visit = (cx: number, cy: number) => visitKey(keyOf(cx, cy))
  return (i: number, onKey: (key: number) => void): boolean => {
    const a = atoms[i]
    if (a.parent_id === null || a.parent_id === a.id || !indexOf.has(a.parent_id)) return false
    const p = finitePosition(positionOf(a.id)) ?? ORIGIN
    const pp = finitePosition(positionOf(a.parent_id)) ?? ORIGIN
    const line = { x1: pp.x + cardWidth / 2, y1: pp.y, x2: p.x + cardWidth / 2, y2: p.y }
    if (!inRange(line.x1) || !inRange(line.y1) || !inRange(line.x2) || !inRange(line.y2)) return false
    visitKey = onKey
    return segmentCells(line, cell, LONG_BOND_CELLS, visit)
  }
}

/**
 * The grid after some atoms moved (same atoms, new places): their cards and
 * their bonds and their children's bonds are taken out of the buckets they
 * were in and put where they are now; everything else is shared with the grid
 * before. Gives what buildAtomGrid would.
 */
export function moveInGrid(grid: AtomGrid, moved: Iterable<string>, positionOf: PositionOf, cardWidth: number): AtomGrid {
  const { atoms, cell, indexOf } = grid
  const cards = new Map(grid.cards)
  const bonds = new Map(grid.bonds)
  const long = new Set(grid.longBonds)
  const owned = new Set<readonly number[]>()
  /** The bucket's list, copied once before it is first changed. */
  const own = (map: Map<number, readonly number[]>, key: number): number[] => {
    const list = map.get(key)
    if (list && owned.has(list)) return list as number[]
    const copy = list ? [...list] : []
    owned.add(copy)
    map.set(key, copy)
    return copy
  }
  const take = (map: Map<number, readonly number[]>, key: number, i: number) => {
    const list = own(map, key)
    const at = list.indexOf(i)
    if (at >= 0) list.splice(at, 1)
    if (list.length === 0) map.delete(key)
  }
  const cardKey = (pos: PositionOf, id: string) => {
    const p = finitePosition(pos(id)) ?? ORIGIN
    return keyOf(cellOf(p.x, cell), cellOf(p.y, cell))
  }
  const walkBefore = bondWalker(atoms, indexOf, grid.positionOf, cardWidth, cell)
  const walkNow = bondWalker(atoms, indexOf, positionOf, cardWidth, cell)
  const rebond = new Set<number>()
  for (const id of moved) {
    const i = indexOf.get(id)
    if (i === undefined) continue
    take(cards, cardKey(grid.positionOf, id), i)
    own(cards, cardKey(positionOf, id)).push(i)
    rebond.add(i)
    for (const c of grid.childrenOf.get(i) ?? []) rebond.add(c)
  }
  for (const i of rebond) {
    // The atoms are the same, so a bond there now was there before: only its buckets change.
    const parent = atoms[i].parent_id
    if (parent === null || parent === atoms[i].id || !indexOf.has(parent)) continue
    if (!walkBefore(i, (key) => take(bonds, key, i))) long.delete(i)
    if (!walkNow(i, (key) => own(bonds, key).push(i))) long.add(i)
  }
  return { ...grid, cards, bonds, longBonds: [...long].sort((a, b) => a - b), positionOf }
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
