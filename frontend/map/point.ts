// Places on the field. A place is the top-left corner of an atom's card in field
// coordinates: x to the right, y downward, negative values allowed. A place
// counts only when both of its numbers are finite; everything that reads a place
// goes through finitePosition.

/** A place on the field, or any x and y in field coordinates. */
export interface Point {
  x: number
  y: number
}

/** One move of an atom to a new place. */
export interface PositionMove extends Point {
  id: string
}

/** Atom id → its place, as the atoms store holds them. */
export type PointMap = ReadonlyMap<string, Point>

/** Looks an atom's place up; undefined when it has none. */
export type PositionOf = (id: string) => Point | undefined

/** True for a number that can be drawn (not NaN, not infinite). */
export function isCoordinate(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v)
}

/**
 * The place itself when both of its numbers are finite, else nothing. It also
 * takes a record with optional x and y (an atom as stored): the record is then
 * given back, so copy its x and y before keeping them as a place.
 */
export function finitePosition<T extends { x?: unknown; y?: unknown }>(p: T | null | undefined): (T & Point) | undefined {
  return p && isCoordinate(p.x) && isCoordinate(p.y) ? (p as T & Point) : undefined
}

/** Where a place is drawn: the place when both of its numbers are finite, else (0, 0). */
export function drawnPlace(p: Point | null | undefined): Point {
  return finitePosition(p) ?? { x: 0, y: 0 }
}

/** The atom's entry of the positions map when it is a valid place. */
export function positionOf(positions: PointMap, id: string): Point | undefined {
  return finitePosition(positions.get(id))
}
