import { describe, expect, it } from 'vitest'
import { makeAtom } from '../../../data/testing/fixtures'
import type { Atom } from '../../../data/records'
import { bondState, changedBonds, drawOrder, tileInView, tileRect, tilesFor, type BondState } from './bondTiles'

describe('bond tiles', () => {
  it.each<[string, { left: number; top: number; right: number; bottom: number }, number, [number, number][]]>([
    ['one tile at zoom 1', { left: 10, top: 10, right: 500, bottom: 500 }, 1, [[0, 0]]],
    ['across a border at zoom 1', { left: 500, top: 0, right: 530, bottom: 10 }, 1, [[0, 0], [1, 0]]],
    ['at zoom 0.5 a tile covers 1,024 field pixels', { left: 0, top: 0, right: 1000, bottom: 1000 }, 0.5, [[0, 0]]],
    ['at zoom 2 a tile covers 256', { left: 0, top: 0, right: 300, bottom: 200 }, 2, [[0, 0], [1, 0]]],
    ['left of and above the origin', { left: -10, top: -600, right: 5, bottom: -520 }, 1, [[-1, -2], [0, -2]]],
  ])('%s', (_, rect, zoom, want) => {
    const got = tilesFor(rect, zoom)
    expect(got.map((t) => [t.i, t.j])).toEqual(want)
    // Every tile meets the rectangle, and together they cover it.
    for (const t of got) expect(t.rect).toEqual(tileRect(t.i, t.j, zoom))
    const left = Math.min(...got.map((t) => t.rect.left))
    const right = Math.max(...got.map((t) => t.rect.right))
    expect(left).toBeLessThanOrEqual(rect.left)
    expect(right).toBeGreaterThanOrEqual(rect.right)
  })

  it('draws the tiles in view first, nearest the middle of the view first', () => {
    const view = { left: 600, top: 0, right: 1100, bottom: 500 }
    const tiles = tilesFor({ left: 0, top: 0, right: 2000, bottom: 500 }, 1)
    const order = drawOrder(tiles, view).map((t) => t.i)
    expect(order.slice(0, 2).sort()).toEqual([1, 2])
    expect(order.slice(2)).toEqual([0, 3])
    expect(tiles.filter((t) => tileInView(t, view)).map((t) => t.i)).toEqual([1, 2])
  })
})

describe('bonds that moved between two drawings', () => {
  // r at (0, 0) with children a and b; a has child c.
  const base = [
    makeAtom({ id: 'r' }),
    makeAtom({ id: 'a', parent_id: 'r' }),
    makeAtom({ id: 'b', parent_id: 'r' }),
    makeAtom({ id: 'c', parent_id: 'a' }),
  ]
  const places = new Map([
    ['r', { x: 0, y: 0 }],
    ['a', { x: 0, y: 200 }],
    ['b', { x: 400, y: 200 }],
    ['c', { x: 0, y: 400 }],
  ])
  const origin = { x: 100, y: 100 }
  const childrenOf = (id: string) => base.filter((a) => a.parent_id === id)
  const state = (over: Partial<{ shown: Atom[]; places: Map<string, { x: number; y: number }>; heights: Record<string, number>; origin: { x: number; y: number }; skip: Set<string> }> = {}, before: BondState | null = null) =>
    bondState(before, over.shown ?? base, over.places ?? places, (id) => over.heights?.[id], over.origin ?? origin, 'L', over.skip ?? new Set())
  /** The moved bonds as "child end x,y" pairs, old then new. */
  const ends = (lines: ReturnType<typeof changedBonds>) => (lines === 'all' ? 'all' : lines.map((l) => `${l.x2},${l.y2}`))

  it.each<[string, () => BondState, string[] | 'all']>([
    ['nothing changed', () => state(), []],
    ['a moved card: its own bond and its child\'s, as they were and are', () => state({ places: new Map(places).set('a', { x: 50, y: 250 }) }), ['230,300', '280,350', '230,500', '230,500']],
    ['a taller card: the bonds below it', () => state({ heights: { a: 90 } }), ['230,500', '230,500']],
    ['a card taken out for a drag, with the bond to its parent and those below it', () => state({ skip: new Set(['b']) }), ['630,300', '630,300']],
    ['another origin: all', () => state({ origin: { x: 0, y: 0 } }), 'all'],
    ['another atom shown: all', () => state({ shown: [...base.slice(0, 3), makeAtom({ id: 'x', parent_id: 'r' })] }), 'all'],
  ])('%s', (_, next, want) => {
    const before = state()
    expect(ends(changedBonds(before, next(), childrenOf, 100))).toEqual(want)
  })

  it('a new parent: the bond to the old parent and to the new one', () => {
    const before = state()
    const reparented = base.map((a) => (a.id === 'c' ? { ...a, parent_id: 'b' } : a))
    const lines = changedBonds(before, state({ shown: reparented }, before), (id) => reparented.filter((a) => a.parent_id === id), 100)
    expect(lines).not.toBe('all')
    // From a's bottom centre before, from b's after; both end at c's top centre.
    expect((lines as { x1: number; y1: number; x2: number; y2: number }[]).map((l) => [l.x1, l.y1, l.x2, l.y2])).toEqual([
      [230, 350, 230, 500],
      [630, 350, 230, 500],
    ])
  })

  it('gives up on listing when too many bonds moved', () => {
    expect(changedBonds(state(), state({ origin: origin, places: new Map([...places].map(([id, p]) => [id, { x: p.x + 1, y: p.y }])) }), childrenOf, 2)).toBe('all')
  })
})
