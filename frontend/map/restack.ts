// The layout of an atom's children: the fan and the column of the fan switch,
// the restack after an expansion, which lays the expanded atom's children
// out by their rendered heights and pushes its later siblings down, and the
// room made below a card that is drawn taller than the layout took it for.
import { CARD_GAP, CARD_WIDTH, FAN_PITCH, LEVEL_STEP, RESTACK_GAP, ROW_STEP, UNRENDERED_HEIGHT, type PlacedAtom } from './placement'
import { positionOf, type Point, type PointMap, type PositionMove } from './point'
import { childrenIndex, descendantsOf } from './tree'

/** One row of children centred under the parent at `p`. */
export function fanLayout(p: Point, childIds: readonly string[]): PositionMove[] {
  const n = childIds.length
  return childIds.map((id, i) => ({ id, x: p.x + (i - (n - 1) / 2) * FAN_PITCH, y: p.y + LEVEL_STEP }))
}

/** One column of children below the parent at `p`. */
export function columnLayout(p: Point, childIds: readonly string[]): PositionMove[] {
  return childIds.map((id, i) => ({ id, x: p.x, y: p.y + LEVEL_STEP + ROW_STEP * i }))
}

export interface RestackInput {
  /** Every atom in memory. */
  atoms: readonly PlacedAtom[]
  positions: PointMap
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
  const children = childrenIndex(atoms)
  const current = (id: string) => positionOf(positions, id)
  const kids = (children.get(parentId) ?? [])
    .filter((c) => !c.noise && c.id !== parentId)
    .map((c, i) => ({ c, i, y: current(c.id)?.y ?? 0 }))
    .sort((a, b) => a.y - b.y || a.i - b.i)
    .map((e) => e.c)
  if (kids.length === 0) return []
  if (clustered.has(parentId)) return fanLayout(p, kids.map((k) => k.id))

  const moves = new Map<string, Point>()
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
        ? atoms.filter((a) => a.parent_id === null && a.session_id === self.session_id)
        : (children.get(self.parent_id) ?? [])
    const later = siblings.filter((s) => s.id !== parentId && !done.has(s.id) && (current(s.id)?.y ?? 0) > p.y)
    if (later.length > 0) {
      // A loop, not a spread into Math.min: a page can have more roots than a call takes arguments.
      let s = Infinity
      for (const a of later) s = Math.min(s, current(a.id)?.y ?? 0)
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

/**
 * The moves that make room below the card of `id` now that it is drawn
 * `height` high: the cards of its session that stand below its top and across
 * from it (their boxes overlap its width) move down together, as far as the
 * first of them needs to stand `CARD_GAP` below it, with their descendants;
 * their order and the gaps between them stay. Nothing when none is closer.
 * Only cards that `movable` lets move count (by default every card): a card
 * the user put somewhere stays there.
 */
export function roomBelow(
  id: string,
  height: number,
  atoms: readonly PlacedAtom[],
  positions: PointMap,
  movable: (id: string) => boolean = () => true,
): PositionMove[] {
  const p = positionOf(positions, id)
  const self = atoms.find((a) => a.id === id)
  if (!p || !self || !Number.isFinite(height)) return []
  const below: PlacedAtom[] = []
  let first = Infinity
  for (const a of atoms) {
    if (a.id === id || a.session_id !== self.session_id || !movable(a.id)) continue
    const q = positionOf(positions, a.id)
    if (!q || q.y <= p.y || Math.abs(q.x - p.x) >= CARD_WIDTH) continue
    below.push(a)
    if (q.y < first) first = q.y
  }
  const d = p.y + height + CARD_GAP - first
  if (below.length === 0 || !(d > 0)) return []
  const children = childrenIndex(atoms)
  const moved = new Set<string>()
  const moves: PositionMove[] = []
  const move = (a: PlacedAtom) => {
    if (a.id === id || moved.has(a.id) || !movable(a.id)) return
    const q = positionOf(positions, a.id)
    if (!q) return
    moved.add(a.id)
    moves.push({ id: a.id, x: q.x, y: q.y + d })
  }
  for (const a of below) move(a)
  // Their descendants that stand elsewhere (a fanned row) go with them; none that stands above the card.
  for (const a of below)
    for (const c of descendantsOf(a.id, children)) if ((positionOf(positions, c.id)?.y ?? -Infinity) > p.y) move(c)
  return moves
}
