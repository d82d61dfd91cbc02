// Which cards meet a rectangle of the field: the exact test behind the
// candidates the atom grid gives.
import type { Atom } from '../../../data/records'
import { CARD_WIDTH } from '../constants'
import type { Rect } from '../geometry/rect'
import { drawnPlace, type Point, type PositionOf } from '../../../map/point'

/**
 * Ids of the atoms whose card meets the rectangle. A card's height is its
 * known one, else `unknownHeight`. Atoms without a place stand at (0, 0).
 */
export function cullAtoms(
  atoms: readonly Atom[],
  positionOf: PositionOf,
  origin: Point,
  heightOf: (id: string) => number | undefined,
  rect: Rect,
  unknownHeight: number,
): Set<string> {
  const ids = new Set<string>()
  for (const a of atoms) {
    const p = drawnPlace(positionOf(a.id))
    const left = p.x + origin.x
    const top = p.y + origin.y
    if (left > rect.right || left + CARD_WIDTH < rect.left || top > rect.bottom) continue
    if (top + (heightOf(a.id) ?? unknownHeight) < rect.top) continue
    ids.add(a.id)
  }
  return ids
}
