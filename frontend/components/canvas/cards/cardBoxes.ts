// The boxes the cards take on the field: which meet a rectangle (the exact
// test behind the candidates the atom grid gives), and which one stands under
// a point (a click on a box of the far view).
import type { Atom } from '../../../data/records'
import { CARD_WIDTH, DEFAULT_CARD_HEIGHT } from '../constants'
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

/** The atom whose box is under a field pixel (the last drawn, so the topmost), if any. */
export function hitBox(
  atoms: readonly Atom[],
  positionOf: PositionOf,
  origin: Point,
  heightOf: (id: string) => number | undefined,
  fieldPx: Point,
): string | null {
  for (let i = atoms.length - 1; i >= 0; i--) {
    const a = atoms[i]
    const p = drawnPlace(positionOf(a.id))
    const left = p.x + origin.x
    const top = p.y + origin.y
    const h = heightOf(a.id) ?? DEFAULT_CARD_HEIGHT
    if (fieldPx.x >= left && fieldPx.x <= left + CARD_WIDTH && fieldPx.y >= top && fieldPx.y <= top + h) return a.id
  }
  return null
}
