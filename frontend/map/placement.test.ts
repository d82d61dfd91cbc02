import { describe, expect, it } from 'vitest'
import { autoPlace } from './placement'
import type { Point } from './point'
import { world, type AtomRow } from './testing/world'

const asObject = (m: Map<string, Point>) => Object.fromEntries(m)

describe('auto-placement', () => {
  it.each<[string, AtomRow[], AtomRow[], Record<string, Point>]>([
    ['a single root in an empty session', [], [['r', null]], { r: { x: 60, y: 60 } }],
    [
      'a single root below a session whose lowest atom stands at y 400',
      [['o', null, 10, 400], ['p', 'o', 500, 100]],
      [['r', null]],
      { r: { x: 60, y: 554 } },
    ],
    [
      'a root with three childless children in an empty session',
      [],
      [['r', null], ['a', 'r'], ['b', 'r'], ['c', 'r']],
      { a: { x: 60, y: 190 }, b: { x: 370, y: 190 }, c: { x: 680, y: 190 }, r: { x: 370, y: 60 } },
    ],
    [
      'two roots, the first with two children, the second with none',
      [],
      [['r1', null], ['a', 'r1'], ['b', 'r1'], ['r2', null]],
      { a: { x: 60, y: 190 }, b: { x: 370, y: 190 }, r1: { x: 215, y: 60 }, r2: { x: 990, y: 60 } },
    ],
    [
      'children listed before their parent, with a grandchild column',
      [],
      [['a', 'r'], ['g1', 'a'], ['g2', 'a'], ['r', null]],
      { a: { x: 60, y: 190 }, g1: { x: 60, y: 320 }, g2: { x: 60, y: 392 }, r: { x: 60, y: 60 } },
    ],
    [
      'new children of an atom at (500, 300) go into one column under it',
      [['e', null, 500, 300]],
      [['k1', 'e'], ['k2', 'e'], ['k3', 'e']],
      { k1: { x: 500, y: 430 }, k2: { x: 500, y: 480 }, k3: { x: 500, y: 530 } },
    ],
    [
      'nested new atoms stand a level step below their batch root, then a row step apart',
      [['e', null, 500, 300]],
      [['k1', 'e'], ['d1', 'k1'], ['g1', 'd1'], ['k2', 'e'], ['k3', 'e']],
      { k1: { x: 500, y: 430 }, d1: { x: 500, y: 560 }, g1: { x: 500, y: 632 }, k2: { x: 500, y: 704 }, k3: { x: 500, y: 754 } },
    ],
    [
      'a session with only unplaced atoms still adds the gap',
      [['o', null]],
      [['r', null]],
      { r: { x: 60, y: 84 } },
    ],
    [
      'atoms of other sessions do not push the batch down',
      [['o', null, 0, 5000, 'other']],
      [['r', null]],
      { r: { x: 60, y: 60 } },
    ],
    [
      'an existing position that is not a finite number counts as none',
      [['o', null, 0, Number.NaN]],
      [['r', null]],
      { r: { x: 60, y: 84 } },
    ],
    [
      'a parent without a position sends the batch below the map',
      [['e', null]],
      [['k1', 'e'], ['k2', 'e']],
      { k1: { x: 60, y: 84 }, k2: { x: 370, y: 84 } },
    ],
  ])('%s', (_name, existing, batch, expected) => {
    const before = world(existing)
    const placed = autoPlace(world(batch).atoms, before.atoms, before.positions)
    expect(asObject(placed)).toEqual(expected)
  })

  it('places every atom of a parent cycle once and ends', () => {
    const { atoms } = world([['a', 'b'], ['b', 'a'], ['c', 'c'], ['r', null]])
    const placed = autoPlace(atoms, [], new Map())
    expect([...placed.keys()].sort()).toEqual(['a', 'b', 'c', 'r'])
    for (const p of placed.values()) expect(Number.isFinite(p.x) && Number.isFinite(p.y)).toBe(true)
  })
})
