// The members of a group drag: the dragged atom's whole branch moves with it,
// each member keeping its offset from the atom.
import { drawnPlace, type PositionOf } from './point'
import { descendantsOf, type ChildIndex } from './tree'

/** A member of a group drag and where it stands relative to the dragged atom. */
export interface GroupMember {
  id: string
  dx: number
  dy: number
}

/**
 * The members of a group drag of the atom: all its descendants among the given
 * atoms (folded ones too), each with its offset from the atom. Atoms without a
 * place count as standing at (0, 0).
 */
export function groupMembers(id: string, index: ChildIndex, positionOf: PositionOf): GroupMember[] {
  const at = (i: string) => drawnPlace(positionOf(i))
  const origin = at(id)
  return descendantsOf(id, index).map((a) => {
    const p = at(a.id)
    return { id: a.id, dx: p.x - origin.x, dy: p.y - origin.y }
  })
}
