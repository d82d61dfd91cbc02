import { describe, expect, it } from 'vitest'
import {
  autoPlace,
  childInsertPlace,
  columnLayout,
  descendantsOf,
  fanLayout,
  indexChildren,
  insertAbovePlaces,
  intercalatePlaces,
  positionOf,
  restack,
  type PlacedAtom,
  type Position,
} from './placement'

type AtomRow = [id: string, parent: string | null, x?: number, y?: number, session?: string, noise?: boolean]

function world(shapes: AtomRow[]) {
  const atoms: PlacedAtom[] = shapes.map(([id, parent, , , session, noise]) => ({
    id,
    parent_id: parent,
    session_id: session ?? 's',
    noise: noise ?? false,
  }))
  const positions = new Map<string, Position>()
  for (const [id, , x, y] of shapes) if (x !== undefined && y !== undefined) positions.set(id, { x, y })
  return { atoms, positions, children: indexChildren(atoms) }
}

const asObject = (m: Map<string, Position>) => Object.fromEntries(m)
const movesAsObject = (moves: { id: string; x: number; y: number }[]) =>
  Object.fromEntries(moves.map((m) => [m.id, { x: m.x, y: m.y }]))

describe('auto-placement', () => {
  it.each<[string, AtomRow[], AtomRow[], Record<string, Position>]>([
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
      [['k1', 'e'], ['d1', 'k1'], ['d2', 'k1'], ['k2', 'e']],
      { k1: { x: 500, y: 430 }, d1: { x: 500, y: 480 }, d2: { x: 500, y: 552 }, k2: { x: 500, y: 624 } },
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

  it.each<[string, AtomRow[], Position]>([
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

describe('fan and column', () => {
  it('fans five children of an atom at (0, 0) into one centred row', () => {
    const moves = fanLayout({ x: 0, y: 0 }, ['a', 'b', 'c', 'd', 'e'])
    expect(moves.map((m) => m.x)).toEqual([-560, -280, 0, 280, 560])
    expect(new Set(moves.map((m) => m.y))).toEqual(new Set([130]))
  })

  it('stacks children in one column under the atom', () => {
    expect(columnLayout({ x: 5, y: 10 }, ['a', 'b', 'c'])).toEqual([
      { id: 'a', x: 5, y: 140 },
      { id: 'b', x: 5, y: 212 },
      { id: 'c', x: 5, y: 284 },
    ])
  })
})

describe('restack', () => {
  const heights: Record<string, number> = { k1: 100, k2: 60, d: 30 }
  const heightOf = (id: string) => heights[id]

  it('spaces the children by their rendered heights and moves their subtrees along', () => {
    const { atoms, positions } = world([
      ['e', null, 500, 300],
      ['k2', 'e', 500, 480],
      ['k1', 'e', 500, 430],
      ['d', 'k2', 520, 552],
      ['n', 'e', 900, 900, 's', true],
    ])
    const moves = movesAsObject(restack('e', { atoms, positions, clustered: new Set(), heightOf }))
    // k1 stays at 430 (bottom 530), k2 goes to 545 (+65) and takes d with it (bottom 617+30).
    expect(moves).toEqual({ k1: { x: 500, y: 430 }, k2: { x: 500, y: 545 }, d: { x: 520, y: 617 } })
  })

  it('a card that is not rendered counts 40 high; a child without a position starts at the cursor', () => {
    const { atoms, positions } = world([['e', null, 0, 0], ['a', 'e'], ['b', 'e', 0, 500]])
    const moves = movesAsObject(restack('e', { atoms, positions, clustered: new Set(), heightOf: () => undefined }))
    expect(moves).toEqual({ a: { x: 0, y: 130 }, b: { x: 0, y: 185 } })
  })

  it.each<[string, number, Record<string, Position>]>([
    ['far enough below: the later sibling stays', 2000, {}],
    ['in the way: it and its subtree move down just enough', 500, { s: { x: 900, y: 620 }, sc: { x: 900, y: 750 } }],
  ])('later siblings: %s', (_name, siblingY, expectedSiblingMoves) => {
    const { atoms, positions } = world([
      ['p', null, 0, 0],
      ['e', 'p', 0, 300],
      ['k1', 'e', 0, 430],
      ['k2', 'e', 0, 480],
      ['s', 'p', 900, siblingY],
      ['sc', 's', 900, siblingY + 130],
      ['before', 'p', 300, 100],
    ])
    const { k1, k2, ...rest } = movesAsObject(restack('e', { atoms, positions, clustered: new Set(), heightOf }))
    // The column: k1 from 430 to 530, k2 from 545 to 605; it ends at 620.
    expect([k1, k2]).toEqual([{ x: 0, y: 430 }, { x: 0, y: 545 }])
    expect(rest).toEqual(expectedSiblingMoves)
  })

  it('a fanned atom lays its children out as a fan sorted by their present y', () => {
    const { atoms, positions } = world([['e', null, 0, 0], ['a', 'e', 0, 300], ['b', 'e', 0, 200]])
    const moves = restack('e', { atoms, positions, clustered: new Set(['e']), heightOf })
    expect(moves).toEqual([
      { id: 'b', x: -140, y: 130 },
      { id: 'a', x: 140, y: 130 },
    ])
  })

  it.each<[string, AtomRow[]]>([
    ['an atom without a position', [['e', null], ['a', 'e', 0, 0]]],
    ['only noise children', [['e', null, 0, 0], ['a', 'e', 0, 0, 's', true]]],
  ])('does nothing for %s', (_name, shapes) => {
    const { atoms, positions } = world(shapes)
    expect(restack('e', { atoms, positions, clustered: new Set(), heightOf })).toEqual([])
  })

  it('ends when the expanded atom lies on a cycle of parent links, and does not move it', () => {
    const { atoms, positions } = world([['e', 'k', 0, 0], ['k', 'e', 0, 500]])
    const moves = restack('e', { atoms, positions, clustered: new Set(), heightOf })
    expect(movesAsObject(moves)).toEqual({ k: { x: 0, y: 130 } })
  })
})

describe('walks', () => {
  it('descendants are listed depth first and a cycle is walked once', () => {
    const { children } = world([['r', null], ['a', 'r'], ['a1', 'a'], ['b', 'r'], ['x', 'y'], ['y', 'x']])
    expect(descendantsOf('r', children).map((a) => a.id)).toEqual(['a', 'a1', 'b'])
    expect(descendantsOf('x', children).map((a) => a.id)).toEqual(['y'])
  })

  it.each([
    [{ x: 1, y: 2 }, { x: 1, y: 2 }],
    [{ x: Number.NaN, y: 2 }, undefined],
    [{ x: 1, y: Number.POSITIVE_INFINITY }, undefined],
    [undefined, undefined],
  ])('position %o is read as %o', (entry, expected) => {
    const positions = new Map<string, Position>()
    if (entry) positions.set('a', entry)
    expect(positionOf(positions, 'a')).toEqual(expected)
  })
})
