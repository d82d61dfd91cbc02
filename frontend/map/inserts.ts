// Where the inserts put a new atom and what they move: insert above, a new
// child, and intercalate under an atom. A reference atom without a place
// counts as standing at (60, 60).
import { COLUMN_PITCH, FIRST_COLUMN, LEVEL_STEP } from './placement'
import { positionOf, type Point, type PointMap, type PositionMove } from './point'
import { descendantsOf, type ChildIndex, type TreeNode } from './tree'

const REFERENCE: Point = { x: FIRST_COLUMN, y: FIRST_COLUMN }

/** Where a reference atom counts as standing: its position, or (60, 60) without one. */
function referencePosition(positions: PointMap, id: string): Point {
  return positionOf(positions, id) ?? REFERENCE
}

/** The atom's children in the index, without the atom itself (a parent link to itself). */
export function childrenOf<T extends TreeNode>(id: string, children: ChildIndex<T>): T[] {
  return (children.get(id) ?? []).filter((c) => c.id !== id)
}

/**
 * Insert above atom `id`: the new atom takes the atom's place; the atom and every
 * positioned descendant move one level down.
 */
export function insertAbovePlaces(
  id: string,
  children: ChildIndex<TreeNode>,
  positions: PointMap,
): { newAtom: Point; moves: PositionMove[] } {
  const p = referencePosition(positions, id)
  const moves: PositionMove[] = [{ id, x: p.x, y: p.y + LEVEL_STEP }]
  for (const d of descendantsOf(id, children)) {
    const q = positionOf(positions, d.id)
    if (q) moves.push({ id: d.id, x: q.x, y: q.y + LEVEL_STEP })
  }
  return { newAtom: { ...p }, moves }
}

/**
 * Where a new child of a parent standing at `p` goes: one level below it, or,
 * when it has children, one column right of the rightmost one (a child without
 * a place counts at the parent's x).
 */
export function childPlace(p: Point, kids: readonly TreeNode[], positions: PointMap): Point {
  if (kids.length === 0) return { x: p.x, y: p.y + LEVEL_STEP }
  let m = -Infinity
  for (const c of kids) m = Math.max(m, positionOf(positions, c.id)?.x ?? p.x)
  return { x: m + COLUMN_PITCH, y: p.y + LEVEL_STEP }
}

/** Place of a new child of atom `id`: below it, or one column right of its rightmost child. */
export function childInsertPlace(id: string, children: ChildIndex<TreeNode>, positions: PointMap): Point {
  return childPlace(referencePosition(positions, id), childrenOf(id, children), positions)
}

/**
 * Intercalate under atom `id` (which has children): the children and their positioned
 * descendants move one level down; the new atom stands centred above the children.
 */
export function intercalatePlaces(
  id: string,
  children: ChildIndex<TreeNode>,
  positions: PointMap,
): { newAtom: Point; moves: PositionMove[] } {
  const p = referencePosition(positions, id)
  const kids = childrenOf(id, children)
  const moves: PositionMove[] = []
  let minX = Infinity
  let maxX = -Infinity
  const moved = new Set<string>([id])
  for (const c of kids) {
    const q = positionOf(positions, c.id)
    const x = q?.x ?? p.x
    minX = Math.min(minX, x)
    maxX = Math.max(maxX, x)
    if (moved.has(c.id)) continue
    moved.add(c.id)
    if (q) moves.push({ id: c.id, x: q.x, y: q.y + LEVEL_STEP })
    for (const d of descendantsOf(c.id, children)) {
      if (moved.has(d.id)) continue
      moved.add(d.id)
      const r = positionOf(positions, d.id)
      if (r) moves.push({ id: d.id, x: r.x, y: r.y + LEVEL_STEP })
    }
  }
  if (kids.length === 0) {
    minX = p.x
    maxX = p.x
  }
  return { newAtom: { x: (minX + maxX) / 2, y: p.y + LEVEL_STEP }, moves }
}
