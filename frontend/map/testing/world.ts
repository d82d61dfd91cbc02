// Small maps for the tests of the layout rules: atoms given as rows, the
// places of those that have one, and the children index.
import type { PlacedAtom } from '../placement'
import type { Point } from '../point'
import { childrenIndex } from '../tree'

export type AtomRow = [id: string, parent: string | null, x?: number, y?: number, session?: string, noise?: boolean]

export function world(shapes: AtomRow[]) {
  const atoms: PlacedAtom[] = shapes.map(([id, parent, , , session, noise]) => ({
    id,
    parent_id: parent,
    session_id: session ?? 's',
    noise: noise ?? false,
  }))
  const positions = new Map<string, Point>()
  for (const [id, , x, y] of shapes) if (x !== undefined && y !== undefined) positions.set(id, { x, y })
  return { atoms, positions, children: childrenIndex(atoms) }
}

export const movesAsObject = (moves: { id: string; x: number; y: number }[]) =>
  Object.fromEntries(moves.map((m) => [m.id, { x: m.x, y: m.y }]))
