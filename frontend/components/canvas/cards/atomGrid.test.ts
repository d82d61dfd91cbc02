import { describe, expect, it } from 'vitest'
import { makeAtom } from '../../../data/testing/fixtures'
import type { Atom } from '../../../data/records'
import { buildAtomGrid, gridNear, moveInGrid, type AtomGrid } from './atomGrid'
import { cullAtoms } from './cardBoxes'
import { atomRect, type Rect } from '../geometry/rect'
import { bondPath } from '../layers/bonds'

type P = { x: number; y: number }
const W = 260
const CELL = 100

/** A small pseudo-random sequence, the same on every run. */
function rng(seed: number) {
  let s = seed
  return () => {
    s = (s * 1103515245 + 12345) % 2147483648
    return s / 2147483648
  }
}

/** A random forest with some atoms far away, some without a place and one parent cycle. */
function randomMap(n: number, seed: number) {
  const r = rng(seed)
  const atoms: Atom[] = []
  const pos: Record<string, P | undefined> = {}
  for (let i = 0; i < n; i++) {
    const id = `a${i}`
    const parent = i > 0 && r() < 0.8 ? `a${Math.floor(r() * i)}` : null
    atoms.push(makeAtom({ id, parent_id: parent }))
    const roll = r()
    pos[id] =
      roll < 0.05 ? undefined : roll < 0.1 ? { x: (r() - 0.5) * 1e9, y: (r() - 0.5) * 1e9 } : { x: r() * 4000 - 1000, y: r() * 3000 - 800 }
  }
  atoms.push(makeAtom({ id: 'c1', parent_id: 'c2' }), makeAtom({ id: 'c2', parent_id: 'c1' }))
  pos.c1 = { x: 10, y: 20 }
  pos.c2 = { x: 3000, y: 2500 }
  const heights: Record<string, number> = {}
  for (const a of atoms) if (r() < 0.7) heights[a.id] = 40 + Math.floor(r() * 300)
  return { atoms, positionOf: (id: string) => pos[id], heightOf: (id: string) => heights[id], heights }
}

describe('atom grid', () => {
  const origin = { x: 800, y: 600 }
  const rects: [string, Rect][] = [
    ['a window in the middle', { left: 1500, top: 1200, right: 2300, bottom: 1700 }],
    ['a sliver at the top left', { left: 0, top: 0, right: 300, bottom: 90 }],
    ['the whole field and more', { left: -1e6, top: -1e6, right: 1e6, bottom: 1e6 }],
    ['somewhere empty', { left: 90000, top: 90000, right: 91000, bottom: 91000 }],
    ['a rectangle with negative corners', { left: -900, top: -700, right: 400, bottom: 300 }],
  ]

  it.each(rects)('finds every card that meets %s, as a full walk does', (_, rect) => {
    for (const seed of [1, 7, 42]) {
      const m = randomMap(400, seed)
      const grid = buildAtomGrid(m.atoms, m.positionOf, W, CELL)
      const maxHeight = Math.max(160, ...Object.values(m.heights))
      const near = gridNear(grid, atomRect(rect, origin), { cardWidth: W, maxHeight, cards: true, bonds: false })
      const want = cullAtoms(m.atoms, m.positionOf, origin, m.heightOf, rect, 160)
      const got = cullAtoms(near, m.positionOf, origin, m.heightOf, rect, 160)
      expect([...got]).toEqual([...want])
      // Candidates keep the list's order and hold no atom twice.
      const order = near.map((a) => m.atoms.indexOf(a))
      expect(order).toEqual([...order].sort((a, b) => a - b))
      expect(new Set(order).size).toBe(order.length)
    }
  })

  it.each(rects)('draws the same bonds over %s as a full walk', (_, rect) => {
    for (const seed of [3, 11]) {
      const m = randomMap(400, seed)
      const ids = new Set(m.atoms.map((a) => a.id))
      const grid = buildAtomGrid(m.atoms, m.positionOf, W, CELL)
      const maxHeight = Math.max(50, ...Object.values(m.heights))
      const near = gridNear(grid, atomRect(rect, origin), { cardWidth: W, maxHeight, cards: false, bonds: true })
      const want = bondPath(m.atoms, ids, m.positionOf, origin, m.heightOf, rect)
      expect(bondPath(near, ids, m.positionOf, origin, m.heightOf, rect)).toBe(want)
    }
  })

  it('gives only what is near a small view of a large map', () => {
    // 5,000 cards in rows, each the child of the one before it in its row.
    const atoms: Atom[] = []
    const pos: Record<string, P> = {}
    for (let i = 0; i < 5000; i++) {
      const col = i % 50
      atoms.push(makeAtom({ id: `a${i}`, parent_id: col === 0 ? null : `a${i - 1}` }))
      pos[`a${i}`] = { x: col * 300, y: Math.floor(i / 50) * 120 }
    }
    const grid = buildAtomGrid(atoms, (id) => pos[id], W)
    const rect = { left: 3000, top: 3000, right: 4280, bottom: 3860 }
    const near = gridNear(grid, rect, { cardWidth: W, maxHeight: 160, cards: true, bonds: true })
    const want = cullAtoms(atoms, (id) => pos[id], { x: 0, y: 0 }, () => 100, rect, 100)
    expect(near.length).toBeGreaterThanOrEqual(want.size)
    expect(near.length).toBeLessThan(want.size * 4)
  })

  it('takes a bond to a parent far away wherever the view is', () => {
    const atoms = [makeAtom({ id: 'p' }), makeAtom({ id: 'c', parent_id: 'p' }), makeAtom({ id: 'x' })]
    const pos: Record<string, P> = { p: { x: 0, y: 0 }, c: { x: 50000, y: 40000 }, x: { x: 25000, y: 20000 } }
    const grid = buildAtomGrid(atoms, (id) => pos[id], W, CELL)
    const near = gridNear(grid, { left: 25000, top: 20000, right: 25100, bottom: 20100 }, {
      cardWidth: W,
      maxHeight: 50,
      cards: false,
      bonds: true,
    })
    expect(near.map((a) => a.id)).toEqual(['c'])
  })

  it('finds a long bond by where it passes: one crossing the view, not one whose box only covers it', () => {
    // Both bonds span the whole field; only the first runs through the view.
    const atoms = [
      makeAtom({ id: 'p1' }),
      makeAtom({ id: 'c1', parent_id: 'p1' }),
      makeAtom({ id: 'p2' }),
      makeAtom({ id: 'c2', parent_id: 'p2' }),
    ]
    const pos: Record<string, P> = {
      p1: { x: -130, y: 0 },
      c1: { x: 19870, y: 10000 },
      p2: { x: -130, y: 10000 },
      c2: { x: 19870, y: 12000 },
    }
    const grid = buildAtomGrid(atoms, (id) => pos[id], W)
    const view = { left: 9800, top: 4800, right: 10400, bottom: 5300 }
    const near = gridNear(grid, view, { cardWidth: W, maxHeight: 50, cards: false, bonds: true })
    expect(near.map((a) => a.id)).toEqual(['c1'])
  })

  it('gives few candidates on a map whose bonds all run across the field', () => {
    const r = rng(9)
    const atoms: Atom[] = []
    const pos: Record<string, P> = {}
    for (let i = 0; i < 5000; i++) {
      const id = `a${i}`
      atoms.push(makeAtom({ id, parent_id: i === 0 ? null : i <= 400 ? 'a0' : `a${1 + Math.floor(r() * (i - 1))}` }))
      pos[id] = { x: Math.floor(r() * 64) * 310, y: Math.floor(r() * 79) * 130 }
    }
    const grid = buildAtomGrid(atoms, (id) => pos[id], W)
    const view = { left: 8000, top: 4000, right: 10400, bottom: 5300 }
    const near = gridNear(grid, view, { cardWidth: W, maxHeight: 160, cards: false, bonds: true })
    const ids = new Set(atoms.map((a) => a.id))
    const origin = { x: 0, y: 0 }
    const drawn = bondPath(atoms, ids, (id) => pos[id], origin, () => 160, view)
    expect(bondPath(near, ids, (id) => pos[id], origin, () => 160, view)).toBe(drawn)
    // Candidates are those near the line's buckets: not many more than the bonds drawn.
    const crossing = drawn.split('M').length - 1
    expect(near.length).toBeLessThan(crossing * 1.6)
    expect(near.length).toBeLessThan(atoms.length / 3)
  })

  /** A grid's buckets as sorted lists, for comparing grids built in different ways. */
  const contents = (g: AtomGrid) => {
    const norm = (m: ReadonlyMap<number, readonly number[]>) =>
      [...m].filter(([, l]) => l.length > 0).map(([k, l]) => [k, [...l].sort((a, b) => a - b)] as const).sort((a, b) => a[0] - b[0])
    return { cards: norm(g.cards), bonds: norm(g.bonds), long: [...g.longBonds].sort((a, b) => a - b) }
  }

  it.each<[string, (pos: Record<string, P | undefined>) => string[]]>([
    ['one card moved a little, within its bucket', (pos) => ((pos.a5 = { x: (pos.a5?.x ?? 0) + 3, y: pos.a5?.y ?? 0 }), ['a5'])],
    ['a parent moved far: its bond and its children\'s move', (pos) => ((pos.a3 = { x: 5000, y: 4200 }), ['a3'])],
    ['a card moved millions of pixels away (a long bond)', (pos) => ((pos.a7 = { x: 4e8, y: -3e8 }), ['a7'])],
    ['a subtree moved together', (pos) => {
      const ids = ['a10', 'a11', 'a12', 'a13']
      for (const id of ids) pos[id] = { x: (pos[id]?.x ?? 0) - 2000, y: (pos[id]?.y ?? 0) + 900 }
      return ids
    }],
    ['a card given a place it had not', (pos) => ((pos.a1 = { x: 40, y: 40 }), ['a1'])],
    ['nothing moved', () => []],
  ])('after %s, gives the grid a new build gives', (_, move) => {
    for (const seed of [2, 5, 13]) {
      const m = randomMap(300, seed)
      const before: Record<string, P | undefined> = {}
      for (const a of m.atoms) before[a.id] = m.positionOf(a.id)
      const after = { ...before }
      const moved = move(after)
      const old = buildAtomGrid(m.atoms, (id) => before[id], W, CELL)
      const next = moveInGrid(old, moved, (id) => after[id], W)
      expect(contents(next)).toEqual(contents(buildAtomGrid(m.atoms, (id) => after[id], W, CELL)))
      // The grid before is left as it was.
      expect(contents(old)).toEqual(contents(buildAtomGrid(m.atoms, (id) => before[id], W, CELL)))
    }
  })
})
