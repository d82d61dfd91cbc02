import { describe, expect, it } from 'vitest'
import { makeAtom } from '../../../data/testing/fixtures'
import { bondPath, bondSegments, strokeBondSegments, type BondContext } from './bonds'

type P = { x: number; y: number }
const lookup = (pos: Record<string, P>) => (id: string) => pos[id]
const origin = { x: 800, y: 800 }

describe('bonds', () => {
  const atoms = [makeAtom({ id: 'p' }), makeAtom({ id: 'c', parent_id: 'p' }), makeAtom({ id: 'd', parent_id: 'gone' })]
  const pos = { p: { x: 0, y: 0 }, c: { x: 100, y: 200 }, d: { x: 9, y: 9 } }
  const shown = new Set(['p', 'c', 'd'])

  it('runs from the parent bottom centre to the child top centre, with the rendered height', () => {
    expect(bondPath(atoms, shown, lookup(pos), origin, (id) => (id === 'p' ? 70 : undefined))).toBe('M930 870L1030 1000')
  })

  it('takes 50 for a parent of unknown height and skips children whose parent is not shown', () => {
    expect(bondPath(atoms, shown, lookup(pos), origin, () => undefined)).toBe('M930 850L1030 1000')
  })

  it('follows a live place (during a drag)', () => {
    const live = { ...pos, c: { x: -100, y: 300 } }
    expect(bondPath(atoms, shown, lookup(live), origin, () => 50)).toBe('M930 850L830 1100')
  })

  it('leaves out bonds that do not pass through the rectangle', () => {
    const far = { left: 0, top: 0, right: 500, bottom: 500 }
    expect(bondPath(atoms, shown, lookup(pos), origin, () => 50, far)).toBe('')
    // The bond runs from (930, 850) to (1030, 1000): it crosses y = 900 at x ≈ 963.
    const across = { left: 955, top: 890, right: 1000, bottom: 910 }
    expect(bondPath(atoms, shown, lookup(pos), origin, () => 50, across)).toBe('M930 850L1030 1000')
    // Inside the bond's box, beside the line.
    const beside = { left: 900, top: 900, right: 950, bottom: 950 }
    expect(bondPath(atoms, shown, lookup(pos), origin, () => 50, beside)).toBe('')
  })

  it('draws nothing for a child or parent that is not shown', () => {
    expect(bondPath(atoms, new Set(['p', 'd']), lookup(pos), origin, () => 50)).toBe('')
    expect(bondPath(atoms, new Set(['c', 'd']), lookup(pos), origin, () => 50)).toBe('')
  })
})


describe('bonds cut to the window', () => {
  const pair = [makeAtom({ id: 'a' }), makeAtom({ id: 'b', parent_id: 'a' })]
  const ids = new Set(['a', 'b'])
  // a's bottom centre at (130, 50), b's top centre at (130, 1050): a vertical bond 1,000 long.
  const at: Record<string, P> = { a: { x: 0, y: 0 }, b: { x: 0, y: 1050 } }
  const none = { x: 0, y: 0 }
  it.each<[string, { left: number; top: number; right: number; bottom: number }, number[] | null]>([
    ['wholly inside: as it is', { left: 0, top: 0, right: 500, bottom: 2000 }, [130, 50, 130, 1050]],
    ['entering at the top: starts a whole number of dashes from its start', { left: 0, top: 500, right: 500, bottom: 2000 }, [130, 498, 130, 1050]],
    ['leaving at the bottom: ends at the edge', { left: 0, top: 0, right: 500, bottom: 300 }, [130, 50, 130, 300]],
    ['beside the window: left out', { left: 200, top: 0, right: 500, bottom: 2000 }, null],
  ])('%s', (_, rect, want) => {
    const got = bondSegments(pair, ids, (id) => at[id], () => undefined, none, rect)
    if (want === null) expect(got).toEqual([])
    else {
      expect(got.map((v) => Math.round(v * 1000) / 1000)).toEqual(want)
      // The dash pattern (3 on, 5 off) starts where the whole bond's does.
      expect((got[1] - 50) % 8).toBe(0)
    }
  })

  it('leaves out the bonds of atoms drawn elsewhere', () => {
    expect(bondSegments(pair, ids, (id) => at[id], () => undefined, none, { left: 0, top: 0, right: 500, bottom: 2000 }, new Set(['a']))).toEqual([])
  })

  it.each<[string, number, number, number, number[], number]>([
    // name, width (field px), device px per field px → line width, dash, opacity
    ['card view at zoom 1: dashed, 1.5 wide', 1.5, 1, 1.5, [3, 5], 0.7],
    ['card view at zoom 0.8: one device pixel with the ink of 1.2', 1.5, 0.8, 1.25, [3, 5], 0.7 * 1.2],
    ['far view at zoom 0.2: a solid faint line', 5, 0.2, 5, [], 0.7 * (3 / 8)],
  ])('strokes %s', (_, width, scale, lineWidth, dash, alpha) => {
    const seen: { width: number; dash: number[]; alpha: number }[] = []
    let dashNow: number[] = []
    const ctx = {
      lineWidth: 0,
      globalAlpha: 1,
      strokeStyle: '',
      lineDashOffset: 0,
      setLineDash: (d: number[]) => (dashNow = d),
      beginPath: () => undefined,
      moveTo: () => undefined,
      lineTo: () => undefined,
      stroke: () => seen.push({ width: ctx.lineWidth, dash: dashNow, alpha: ctx.globalAlpha }),
    }
    strokeBondSegments(ctx as unknown as BondContext, [0, 0, 10, 10, 5, 5, 50, 50], 'L', width, scale)
    expect(seen.length).toBe(2)
    expect(seen[0].width).toBeCloseTo(lineWidth, 9)
    expect(seen[0].dash).toEqual(dash)
    expect(seen[0].alpha).toBeCloseTo(alpha, 9)
  })
})
