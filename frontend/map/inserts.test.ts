import { describe, expect, it } from 'vitest'
import { childInsertPlace, insertAbovePlaces, intercalatePlaces } from './inserts'
import type { Point } from './point'
import { movesAsObject, world, type AtomRow } from './testing/world'

describe('inserts', () => {
  it('above an atom without a position: the new atom at (60, 60), the atom at (60, 190)', () => {
    const { children, positions } = world([['a', null]])
    const { newAtom, moves } = insertAbovePlaces('a', children, positions)
    expect(newAtom).toEqual({ x: 60, y: 60 })
    expect(movesAsObject(moves)).toEqual({ a: { x: 60, y: 190 } })
  })

  it('above an atom: its positioned descendants move one level down, unplaced ones stay unplaced', () => {
    const { children, positions } = world([['a', null, 10, 20], ['b', 'a', 10, 150], ['c', 'b'], ['d', 'c', 40, 400]])
    const { newAtom, moves } = insertAbovePlaces('a', children, positions)
    expect(newAtom).toEqual({ x: 10, y: 20 })
    expect(movesAsObject(moves)).toEqual({ a: { x: 10, y: 150 }, b: { x: 10, y: 280 }, d: { x: 40, y: 530 } })
  })

  it.each<[string, AtomRow[], Point]>([
    ['without children: straight below', [['t', null, 100, 200]], { x: 100, y: 330 }],
    ['beside the rightmost child', [['t', null, 100, 200], ['a', 't', 50, 330], ['b', 't', 700, 330]], { x: 1010, y: 330 }],
    ['a child without a position counts at the parent x', [['t', null, 100, 200], ['a', 't']], { x: 410, y: 330 }],
    ['a parent without a position counts at (60, 60)', [['t', null]], { x: 60, y: 190 }],
  ])('child insert %s', (_name, shapes, expected) => {
    const { children, positions } = world(shapes)
    expect(childInsertPlace('t', children, positions)).toEqual(expected)
  })

  it('intercalate moves the children and their subtrees down and centres the new atom over them', () => {
    const { children, positions } = world([
      ['t', null, 300, 0],
      ['a', 't', 100, 130],
      ['b', 't', 700, 130],
      ['c', 'b', 700, 260],
      ['u', 't'],
    ])
    const { newAtom, moves } = intercalatePlaces('t', children, positions)
    expect(newAtom).toEqual({ x: 400, y: 130 })
    expect(movesAsObject(moves)).toEqual({ a: { x: 100, y: 260 }, b: { x: 700, y: 260 }, c: { x: 700, y: 390 } })
  })
})
