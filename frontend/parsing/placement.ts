// Where atoms stand on the field: the placement of new atoms that arrive
// without a position, the positions of the inserts, the fan and column layout
// of an atom's children, and the restack after an expansion. Every function
// here only computes positions; the atoms store applies and stores them.
//
// Parent links are expected to form a forest; every walk keeps a visited set,
// so an atom caught in a cycle of parent links is visited once and the walk
// ends instead of running forever.

/** A place on the field: the top-left corner of a card, in field coordinates. */
export interface Position {
  x: number
  y: number
}

/** What these rules need of an atom. */
export interface PlacedAtom {
  id: string
  parent_id: string | null
  session_id: string
  noise?: boolean
  x?: number
  y?: number
}

export type PositionLookup = ReadonlyMap<string, Position>

/** One move of an atom to a new place. */
export interface PositionMove {
  id: string
  x: number
  y: number
}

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

/** True for a number that can be drawn (not NaN, not infinite). */
export function isCoordinate(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v)
}

/** The position, or nothing when either coordinate is missing or not a finite number. */
export function validPosition(p: { x?: unknown; y?: unknown } | null | undefined): Position | undefined {
  if (!p || !isCoordinate(p.x) || !isCoordinate(p.y)) return undefined
  return { x: p.x, y: p.y }
}

/** The entry of the positions map when it is a valid place. */
export function positionOf(positions: PositionLookup, id: string): Position | undefined {
  return validPosition(positions.get(id))
}

/** Children by parent id, in list order; roots under null. Built once per operation. */
export function indexChildren<T extends { parent_id: string | null }>(atoms: readonly T[]): Map<string | null, T[]> {
  const index = new Map<string | null, T[]>()
  for (const a of atoms) {
    const key = a.parent_id ?? null
    const list = index.get(key)
    if (list) list.push(a)
    else index.set(key, [a])
  }
  return index
}

/**
 * The atom's descendants, depth first (a child, its descendants, then the next child).
 * `descend` decides whether the walk goes below an atom; the atom itself is still listed.
 */
export function descendantsOf<T extends { id: string; parent_id: string | null }>(
  id: string,
  children: ReadonlyMap<string | null, readonly T[]>,
  descend: (atom: T) => boolean = () => true,
): T[] {
  const out: T[] = []
  const seen = new Set<string>([id])
  const walk = (parent: string) => {
    for (const c of children.get(parent) ?? []) {
      if (seen.has(c.id)) continue
      seen.add(c.id)
      out.push(c)
      if (descend(c)) walk(c.id)
    }
  }
  walk(id)
  return out
}

/**
 * Places the atoms of one batch that arrive without a position. `batch` is every atom
 * of the call that lacks a place, in call order; `existing` is every other atom in memory.
 */
export function autoPlace(
  batch: readonly PlacedAtom[],
  existing: readonly PlacedAtom[],
  positions: PositionLookup,
): Map<string, Position> {
  const placed = new Map<string, Position>()
  if (batch.length === 0) return placed
  const inBatch = new Set(batch.map((a) => a.id))
  const children = new Map<string, PlacedAtom[]>()
  for (const a of batch) {
    if (a.parent_id !== null && a.parent_id !== a.id && inBatch.has(a.parent_id)) {
      const list = children.get(a.parent_id)
      if (list) list.push(a)
      else children.set(a.parent_id, [a])
    }
  }
  const roots = batch.filter((a) => a.parent_id === null || !inBatch.has(a.parent_id) || a.parent_id === a.id)
  // Atoms caught in a cycle have a parent in the batch but no root above them:
  // they are placed as further roots after the real ones.
  const seen = new Set<string>()
  const orderedRoots: PlacedAtom[] = []
  const mark = (a: PlacedAtom) => {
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
  const subtree = (root: PlacedAtom) =>
    descendantsOf(root.id, children).filter((d) => {
      if (visited.has(d.id)) return false
      visited.add(d.id)
      return true
    })
  const kids = (root: PlacedAtom) => (children.get(root.id) ?? []).filter((c) => !visited.has(c.id))

  // Under one parent that stands on the field: one column below it.
  const first = orderedRoots[0]
  const parentId = first.parent_id
  const parentPos = parentId !== null && parentId !== first.id ? positionOf(positions, parentId) : undefined
  if (parentPos && roots.length === orderedRoots.length && orderedRoots.every((r) => r.parent_id === parentId)) {
    let cursor = parentPos.y + LEVEL_STEP
    for (const root of orderedRoots) {
      visited.add(root.id)
      placed.set(root.id, { x: parentPos.x, y: cursor })
      cursor += BATCH_ROOT_STEP
      for (const d of subtree(root)) {
        placed.set(d.id, { x: parentPos.x, y: cursor })
        cursor += ROW_STEP
      }
    }
    return placed
  }

  // Otherwise below the session's map, one column per childless root or child.
  const session = first.session_id
  let top = FIRST_COLUMN
  let others = false
  for (const a of existing) {
    if (a.session_id !== session || inBatch.has(a.id)) continue
    others = true
    const p = positionOf(positions, a.id)
    if (p) top = Math.max(top, p.y + LEVEL_STEP)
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
    for (const child of rootKids) {
      if (visited.has(child.id)) continue
      visited.add(child.id)
      placed.set(child.id, { x: columnX(column), y: top + LEVEL_STEP })
      let y = top + 2 * LEVEL_STEP
      for (const d of subtree(child)) {
        placed.set(d.id, { x: columnX(column), y })
        y += ROW_STEP
      }
      column += 1
    }
    placed.set(root.id, { x: (columnX(firstColumn) + columnX(column - 1)) / 2, y: top })
    column += 1
  }
  return placed
}

const REFERENCE: Position = { x: FIRST_COLUMN, y: FIRST_COLUMN }

/** Where a reference atom counts as standing: its position, or (60, 60) without one. */
export function referencePosition(positions: PositionLookup, id: string): Position {
  return positionOf(positions, id) ?? REFERENCE
}

/**
 * Insert above atom `id`: the new atom takes the atom's place; the atom and every
 * positioned descendant move one level down.
 */
export function insertAbovePlaces(
  id: string,
  children: ReadonlyMap<string | null, readonly PlacedAtom[]>,
  positions: PositionLookup,
): { newAtom: Position; moves: PositionMove[] } {
  const p = referencePosition(positions, id)
  const moves: PositionMove[] = [{ id, x: p.x, y: p.y + LEVEL_STEP }]
  for (const d of descendantsOf(id, children)) {
    const q = positionOf(positions, d.id)
    if (q) moves.push({ id: d.id, x: q.x, y: q.y + LEVEL_STEP })
  }
  return { newAtom: { ...p }, moves }
}

/** Place of a new child of atom `id`: below it, or one column right of its rightmost child. */
export function childInsertPlace(
  id: string,
  children: ReadonlyMap<string | null, readonly PlacedAtom[]>,
  positions: PositionLookup,
): Position {
  const p = referencePosition(positions, id)
  const kids = (children.get(id) ?? []).filter((c) => c.id !== id)
  if (kids.length === 0) return { x: p.x, y: p.y + LEVEL_STEP }
  let m = -Infinity
  for (const c of kids) m = Math.max(m, positionOf(positions, c.id)?.x ?? p.x)
  return { x: m + COLUMN_PITCH, y: p.y + LEVEL_STEP }
}

/**
 * Intercalate under atom `id` (which has children): the children and their positioned
 * descendants move one level down; the new atom stands centred above the children.
 */
export function intercalatePlaces(
  id: string,
  children: ReadonlyMap<string | null, readonly PlacedAtom[]>,
  positions: PositionLookup,
): { newAtom: Position; moves: PositionMove[] } {
  const p = referencePosition(positions, id)
  const kids = (children.get(id) ?? []).filter((c) => c.id !== id)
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

/** One row of children centred under the parent at `p`. */
export function fanLayout(p: Position, childIds: readonly string[]): PositionMove[] {
  const n = childIds.length
  return childIds.map((id, i) => ({ id, x: p.x + (i - (n - 1) / 2) * FAN_PITCH, y: p.y + LEVEL_STEP }))
}

/** One column of children below the parent at `p`. */
export function columnLayout(p: Position, childIds: readonly string[]): PositionMove[] {
  return childIds.map((id, i) => ({ id, x: p.x, y: p.y + LEVEL_STEP + ROW_STEP * i }))
}

export interface RestackInput {
  /** Every atom in memory. */
  atoms: readonly PlacedAtom[]
  positions: PositionLookup
  clustered: ReadonlySet<string>
  /** The rendered height of a card (layout height), or nothing when it is not rendered. */
  heightOf: (id: string) => number | undefined
}

/**
 * The moves that lay out the children of the expanded atom `parentId` and make room
 * below it; an empty list when there is nothing to lay out.
 */
export function restack(parentId: string, input: RestackInput): PositionMove[] {
  const { atoms, positions, clustered, heightOf } = input
  const p = positionOf(positions, parentId)
  if (!p) return []
  const children = indexChildren(atoms)
  const current = (id: string) => positionOf(positions, id)
  const kids = (children.get(parentId) ?? [])
    .filter((c) => !c.noise && c.id !== parentId)
    .map((c, i) => ({ c, i, y: current(c.id)?.y ?? 0 }))
    .sort((a, b) => a.y - b.y || a.i - b.i)
    .map((e) => e.c)
  if (kids.length === 0) return []
  if (clustered.has(parentId)) return fanLayout(p, kids.map((k) => k.id))

  const moves = new Map<string, Position>()
  const placeOf = (id: string) => moves.get(id) ?? current(id)
  const done = new Set<string>([parentId])
  let cursor = p.y + LEVEL_STEP
  for (const k of kids) {
    if (done.has(k.id)) continue
    done.add(k.id)
    const oldY = current(k.id)?.y ?? cursor
    const d = cursor - oldY
    moves.set(k.id, { x: p.x, y: cursor })
    // Descendants that stand on the field move with it; an unplaced one stops the walk below it.
    const positioned = descendantsOf(k.id, children, (a) => current(a.id) !== undefined).filter(
      (a) => current(a.id) !== undefined && !done.has(a.id),
    )
    if (d !== 0) {
      for (const a of positioned) {
        const q = current(a.id)!
        moves.set(a.id, { x: q.x, y: q.y + d })
      }
    }
    for (const a of positioned) done.add(a.id)
    let bottom = -Infinity
    for (const a of [k, ...positioned]) {
      const q = placeOf(a.id)
      if (!q) continue
      bottom = Math.max(bottom, q.y + (heightOf(a.id) ?? UNRENDERED_HEIGHT))
    }
    cursor = bottom + RESTACK_GAP
  }

  // Push the later siblings of the expanded atom down as far as needed.
  const self = atoms.find((a) => a.id === parentId)
  if (self) {
    const siblings =
      self.parent_id === null
        ? (children.get(null) ?? []).filter((a) => a.session_id === self.session_id)
        : (children.get(self.parent_id) ?? [])
    const later = siblings.filter((s) => s.id !== parentId && !done.has(s.id) && (current(s.id)?.y ?? 0) > p.y)
    if (later.length > 0) {
      const s = Math.min(...later.map((a) => current(a.id)?.y ?? 0))
      const d = Math.max(0, cursor - s)
      if (d > 0) {
        const pushed = new Set<string>()
        for (const sib of later) {
          for (const a of [sib, ...descendantsOf(sib.id, children)]) {
            if (pushed.has(a.id) || done.has(a.id)) continue
            pushed.add(a.id)
            const q = placeOf(a.id)
            if (q) moves.set(a.id, { x: q.x, y: q.y + d })
          }
        }
      }
    }
  }
  return [...moves].map(([id, q]) => ({ id, x: q.x, y: q.y }))
}
