// Where atoms stand on the field: the card width and the steps every layout
// rule shares, and the placement of new atoms that arrive without a place. The
// places of the inserts are in inserts.ts, the fan, column and restack after an
// expansion in restack.ts. Every function here only computes places; the atoms
// store applies and stores them.
import { positionOf, type Point, type PointMap } from './point'
import { childrenIndex, descendantsOf } from './tree'

/** What the layout rules need of an atom. */
export interface PlacedAtom {
  id: string
  parent_id: string | null
  session_id: string
  noise?: boolean
  x?: number
  y?: number
}

/** Every card is drawn this wide. */
export const CARD_WIDTH = 260
/** x of the first column below the map, smallest y of its first row, and the place of an unplaced reference atom. */
export const FIRST_COLUMN = 60
export const COLUMN_PITCH = 310
export const LEVEL_STEP = 130
export const ROW_STEP = 72
export const BATCH_ROOT_STEP = 50
export const BATCH_GAP = 24
export const FAN_PITCH = 280
export const RESTACK_GAP = 15
export const UNRENDERED_HEIGHT = 40
/** The least room kept below a card that is taller than the step of its row. */
export const CARD_GAP = RESTACK_GAP

/**
 * The height a card is drawn with, or worked out from its text where it is not
 * drawn yet; `hasChildren`: whether the atom has children (in its batch, for
 * an atom being placed). Nothing when it is not known.
 */
export type CardHeightOf<T> = (atom: T, hasChildren: boolean) => number | undefined

/**
 * The step from a card's top to the next card's in its column: the layout's
 * own step, or more when the card is taller than that step leaves room for.
 */
export function stepBelow(step: number, height: number | undefined): number {
  return height === undefined || !Number.isFinite(height) ? step : Math.max(step, height + CARD_GAP)
}

/**
 * Places the atoms of one batch that arrive without a position. `batch` is every atom
 * of the call that lacks a place, in call order; `existing` is every other atom in memory.
 * Given `heightOf`, a card taller than its row's step makes that step longer, so
 * that no card covers the one below it; without it, every step is the layout's own.
 */
export function autoPlace<T extends PlacedAtom>(
  batch: readonly T[],
  existing: readonly T[],
  positions: PointMap,
  heightOf?: CardHeightOf<T>,
): Map<string, Point> {
  const placed = new Map<string, Point>()
  if (batch.length === 0) return placed
  const inBatch = new Set(batch.map((a) => a.id))
  // Only atoms of the batch are looked up, so their children are those in the batch.
  const children = childrenIndex(batch)
  const below = (a: T, step: number) => stepBelow(step, heightOf?.(a, (children.get(a.id)?.length ?? 0) > 0))
  const roots = batch.filter((a) => a.parent_id === null || !inBatch.has(a.parent_id) || a.parent_id === a.id)
  // Atoms caught in a cycle have a parent in the batch but no root above them:
  // they are placed as further roots after the real ones.
  const seen = new Set<string>()
  const orderedRoots: T[] = []
  const mark = (a: T) => {
    seen.add(a.id)
    for (const d of descendantsOf(a.id, children)) seen.add(d.id)
  }
  for (const r of roots) {
    orderedRoots.push(r)
    mark(r)
  }
  for (const a of batch) {
    if (seen.has(a.id)) continue
    orderedRoots.push(a)
    mark(a)
  }
  const visited = new Set<string>()
  const subtree = (root: T) =>
    descendantsOf(root.id, children).filter((d) => {
      if (visited.has(d.id)) return false
      visited.add(d.id)
      return true
    })
  const kids = (root: T) => (children.get(root.id) ?? []).filter((c) => !visited.has(c.id))

  // Under one parent that stands on the field: one column below it. Nested
  // atoms stand a level step below their batch root, as children do below the
  // map, so that none covers the card above it.
  const first = orderedRoots[0]
  const parentId = first.parent_id
  const parentPos = parentId !== null && parentId !== first.id ? positionOf(positions, parentId) : undefined
  if (parentPos && roots.length === orderedRoots.length && orderedRoots.every((r) => r.parent_id === parentId)) {
    let cursor = parentPos.y + LEVEL_STEP
    for (const root of orderedRoots) {
      visited.add(root.id)
      placed.set(root.id, { x: parentPos.x, y: cursor })
      const nested = subtree(root)
      cursor += below(root, nested.length > 0 ? LEVEL_STEP : BATCH_ROOT_STEP)
      for (const d of nested) {
        placed.set(d.id, { x: parentPos.x, y: cursor })
        cursor += below(d, ROW_STEP)
      }
    }
    return placed
  }

  // Otherwise below the session's map, one column per childless root or child.
  const session = first.session_id
  let top = FIRST_COLUMN
  let others = false
  const parents = heightOf ? new Set(existing.map((a) => a.parent_id)) : null
  for (const a of existing) {
    if (a.session_id !== session || inBatch.has(a.id)) continue
    others = true
    const p = positionOf(positions, a.id)
    if (p) top = Math.max(top, p.y + stepBelow(LEVEL_STEP, heightOf?.(a, parents!.has(a.id))))
  }
  if (others) top += BATCH_GAP
  const columnX = (c: number) => FIRST_COLUMN + COLUMN_PITCH * c
  let column = 0
  for (const root of orderedRoots) {
    visited.add(root.id)
    const rootKids = kids(root)
    if (rootKids.length === 0) {
      placed.set(root.id, { x: columnX(column), y: top })
      column += 1
      continue
    }
    const firstColumn = column
    const row = top + below(root, LEVEL_STEP)
    for (const child of rootKids) {
      if (visited.has(child.id)) continue
      visited.add(child.id)
      placed.set(child.id, { x: columnX(column), y: row })
      let y = row + below(child, LEVEL_STEP)
      for (const d of subtree(child)) {
        placed.set(d.id, { x: columnX(column), y })
        y += below(d, ROW_STEP)
      }
      column += 1
    }
    placed.set(root.id, { x: (columnX(firstColumn) + columnX(column - 1)) / 2, y: top })
    column += 1
  }
  return placed
}
