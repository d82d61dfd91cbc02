import { describe, expect, it } from 'vitest'
import type { Point } from './point'
import { columnLayout, fanLayout, restack, roomBelow } from './restack'
import { CARD_GAP } from './placement'
import { movesAsObject, world, type AtomRow } from './testing/world'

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

  it.each<[string, number, Record<string, Point>]>([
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

  // 200,000 roots: spreading that many values into one call overflowed the stack (past about
  // 125,000 in Node 20), and a smaller page would not show it. Laying out that many takes about a
  // second here and several on two busy cores, hence a limit of its own.
  it('pushes down any number of later siblings (a page can have hundreds of thousands of roots)', { timeout: 30_000 }, () => {
    const count = 200_000
    const rows: AtomRow[] = [['e', null, 0, 300], ['k1', 'e', 0, 430], ['k2', 'e', 0, 480]]
    for (let i = 0; i < count; i++) rows.push([`s${i}`, null, 900, 500 + i])
    const { atoms, positions } = world(rows)
    const moves = restack('e', { atoms, positions, clustered: new Set(), heightOf })
    // The column ends at 620: the nearest sibling (500) and every one after it move down 120,
    // each once. Checked in one pass, without a lookup table of 200,000 entries.
    expect(moves.slice(0, 2)).toEqual([{ id: 'k1', x: 0, y: 430 }, { id: 'k2', x: 0, y: 545 }])
    expect(moves).toHaveLength(count + 2)
    const seen = new Uint8Array(count)
    const wrong: typeof moves = []
    for (const m of moves.slice(2)) {
      const i = Number(m.id.slice(1))
      if (m.id !== `s${i}` || m.x !== 900 || m.y !== 500 + i + 120 || seen[i]++ !== 0) wrong.push(m)
    }
    expect(wrong.slice(0, 5)).toEqual([])
    expect(seen.every((n) => n === 1)).toBe(true)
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

describe('room below a card drawn taller than the layout took it for', () => {
  // A column under a root at (0, 0): a at 130, b 72 below it, c below b; a neighbour column at x 310; another session at x 0.
  const column: AtomRow[] = [
    ['r', null, 0, 0],
    ['a', 'r', 0, 130],
    ['b', 'r', 0, 202],
    ['bc', 'b', -280, 400],
    ['c', 'r', 0, 274],
    ['n', 'r', 310, 130],
    ['n2', 'r', 310, 202],
    ['x', null, 0, 300, 'other'],
  ]
  it.each<[string, string, number, Record<string, Point>]>([
    ['a card that still leaves the gap moves nothing', 'a', 72 - CARD_GAP, {}],
    [
      'the cards below it in its column move down together, with their descendants; the next column stays',
      'a',
      100,
      {
        b: { x: 0, y: 130 + 100 + CARD_GAP },
        c: { x: 0, y: 274 + (130 + 100 + CARD_GAP - 202) },
        bc: { x: -280, y: 400 + (130 + 100 + CARD_GAP - 202) },
      },
    ],
    ['the lowest card of a column moves nothing', 'c', 300, {}],
    ['a card nothing stands below moves nothing', 'n2', 500, {}],
  ])('%s', (_n, id, height, expected) => {
    const { atoms, positions } = world(column)
    expect(movesAsObject(roomBelow(id, height, atoms, positions))).toEqual(expected)
  })

  it('leaves a card that may not move where it is, and moves the others below as far as the first of them needs', () => {
    const { atoms, positions } = world(column)
    const moves = roomBelow('a', 200, atoms, positions, (id) => id !== 'b')
    expect(movesAsObject(moves)).toEqual({ c: { x: 0, y: 130 + 200 + CARD_GAP } })
  })

  it('moves a card that stands across from it in part, not one a card width away', () => {
    const { atoms, positions } = world([['a', null, 0, 0], ['half', null, 259, 60], ['off', null, 260, 60]])
    expect(movesAsObject(roomBelow('a', 100, atoms, positions))).toEqual({ half: { x: 259, y: 0 + 100 + CARD_GAP } })
  })
})
