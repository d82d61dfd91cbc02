import { describe, expect, it } from 'vitest'
import { autoPlace, CARD_GAP, type PlacedAtom } from './placement'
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

  // Heights by id (a card not named is 40 high, shorter than every step); the
  // hasChildren flag each height was asked with is noted.
  const tall = (heights: Record<string, number>, asked?: Map<string, boolean>) => (a: PlacedAtom, hasChildren: boolean) => {
    asked?.set(a.id, hasChildren)
    return heights[a.id] ?? 40
  }
  it.each<[string, AtomRow[], AtomRow[], Record<string, number>, Record<string, Point>]>([
    [
      'cards no taller than their steps leave every step as it was',
      [],
      [['r', null], ['a', 'r'], ['g1', 'a'], ['g2', 'a'], ['g3', 'a'], ['b', 'r']],
      { g1: 72 - CARD_GAP, r: 130 - CARD_GAP },
      { r: { x: 215, y: 60 }, a: { x: 60, y: 190 }, g1: { x: 60, y: 320 }, g2: { x: 60, y: 392 }, g3: { x: 60, y: 464 }, b: { x: 370, y: 190 } },
    ],
    [
      'a tall card in a column moves only the cards below it, each step at least its height and the gap',
      [],
      [['r', null], ['a', 'r'], ['g1', 'a'], ['g2', 'a'], ['g3', 'a'], ['b', 'r'], ['h1', 'b']],
      { g1: 87, g2: 100 },
      {
        r: { x: 215, y: 60 },
        a: { x: 60, y: 190 },
        g1: { x: 60, y: 320 },
        g2: { x: 60, y: 320 + 87 + CARD_GAP },
        g3: { x: 60, y: 320 + 87 + CARD_GAP + 100 + CARD_GAP },
        b: { x: 370, y: 190 },
        h1: { x: 370, y: 320 },
      },
    ],
    [
      'a tall root moves its row of children down; a tall child its column',
      [],
      [['r', null], ['a', 'r'], ['g1', 'a'], ['b', 'r']],
      { r: 150, a: 140 },
      { r: { x: 215, y: 60 }, a: { x: 60, y: 60 + 150 + CARD_GAP }, g1: { x: 60, y: 60 + 150 + CARD_GAP + 140 + CARD_GAP }, b: { x: 370, y: 60 + 150 + CARD_GAP } },
    ],
    [
      'a new batch starts below the lowest card by its height when that is taller than the level step',
      [['o', null, 10, 400], ['p', 'o', 500, 100]],
      [['r', null]],
      { o: 200 },
      { r: { x: 60, y: 400 + 200 + CARD_GAP + 24 } },
    ],
    [
      'new children under an atom: each step grows where the card above is taller',
      [['e', null, 500, 300]],
      [['k1', 'e'], ['k2', 'e'], ['d1', 'k2'], ['d2', 'k2'], ['k3', 'e']],
      { k1: 90, d1: 100 },
      { k1: { x: 500, y: 430 }, k2: { x: 500, y: 430 + 90 + CARD_GAP }, d1: { x: 500, y: 535 + 130 }, d2: { x: 500, y: 665 + 100 + CARD_GAP }, k3: { x: 500, y: 780 + 72 } },
    ],
  ])('with the heights of the cards: %s', (_name, existing, batch, heights, expected) => {
    const before = world(existing)
    const placed = autoPlace(world(batch).atoms, before.atoms, before.positions, tall(heights))
    expect(asObject(placed)).toEqual(expected)
    // No two cards of the batch in one column overlap, nor does the first row cover its root.
    const boxes = Object.entries(expected).map(([id, p]) => ({ id, ...p, h: heights[id] ?? 40 }))
    for (const a of boxes)
      for (const b of boxes)
        if (a !== b && a.x === b.x && a.y <= b.y) expect(b.y - a.y >= a.h + CARD_GAP || a.y === b.y).toBe(true)
  })

  it('asks the height of each card with whether it has children', () => {
    const asked = new Map<string, boolean>()
    const before = world([['o', null, 0, 0], ['oc', 'o', 0, 130]])
    autoPlace(world([['r', null], ['a', 'r'], ['g', 'a']]).atoms, before.atoms, before.positions, tall({}, asked))
    expect(Object.fromEntries(asked)).toEqual({ o: true, oc: false, r: true, a: true, g: false })
  })

  it('places every atom of a parent cycle once and ends', () => {
    const { atoms } = world([['a', 'b'], ['b', 'a'], ['c', 'c'], ['r', null]])
    const placed = autoPlace(atoms, [], new Map())
    expect([...placed.keys()].sort()).toEqual(['a', 'b', 'c', 'r'])
    for (const p of placed.values()) expect(Number.isFinite(p.x) && Number.isFinite(p.y)).toBe(true)
  })
})
