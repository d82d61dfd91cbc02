import { describe, expect, it } from 'vitest'
import { makeAtom, makeLink } from '../../../data/testing/fixtures'
import { bondPath, cullAtoms, linkLines, visibleRect } from './lines'

type P = { x: number; y: number }
const lookup = (pos: Record<string, P>) => (id: string) => pos[id]
const origin = { x: 800, y: 800 }

describe('visible rectangle', () => {
  it.each([
    [1, 0, { left: 100, top: 50, right: 1100, bottom: 650 }],
    [0.5, 0, { left: 200, top: 100, right: 2200, bottom: 1300 }],
    [1, 100, { left: 0, top: -50, right: 1200, bottom: 750 }],
  ])('at zoom %s with margin %s', (zoom, margin, want) => {
    expect(visibleRect({ x: 100, y: 50 }, { width: 1000, height: 600 }, zoom, margin)).toEqual(want)
  })
})

describe('culling', () => {
  const rect = { left: 1000, top: 1000, right: 2000, bottom: 1600 }
  // Field pixel = place + 800.
  it.each<[string, P | undefined, number | undefined, boolean]>([
    ['inside', { x: 500, y: 400 }, 80, true],
    ['overlapping the left edge', { x: -50, y: 400 }, 80, true],
    ['just left of it', { x: -61, y: 400 }, 80, false],
    ['right of it', { x: 1201, y: 400 }, 80, false],
    ['below it', { x: 500, y: 801 }, 80, false],
    ['a tall card reaching in from above', { x: 500, y: 0 }, 250, true],
    ['a short card above', { x: 500, y: 0 }, 150, false],
    ['an unknown height counts as the default', { x: 500, y: 0 }, undefined, true],
    ['no place counts as (0, 0)', undefined, 80, false],
  ])('%s', (_, place, height, inside) => {
    const atoms = [makeAtom({ id: 'a' })]
    const got = cullAtoms(atoms, () => place, origin, () => height, rect, 201)
    expect(got.has('a')).toBe(inside)
  })
})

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

describe('link lines', () => {
  const pos = { a1: { x: 0, y: 0 }, a2: { x: 200, y: 100 }, a3: { x: 0, y: 0 } }
  it('joins card centres of shown ends and marks notes', () => {
    const links = [makeLink(), makeLink({ id: 'l2', from_id: 'a1', to_id: 'a3', note: 'why' })]
    const lines = linkLines(links, new Set(['a1', 'a2']), lookup(pos), origin, (id) => (id === 'a2' ? 80 : undefined))
    expect(lines).toEqual([{ id: 'l1', x1: 930, y1: 825, x2: 1130, y2: 940, mx: 1030, my: 882.5, hasNote: false }])
    const both = linkLines(links, new Set(['a1', 'a2', 'a3']), lookup(pos), origin, () => undefined)
    expect(both.map((l) => [l.id, l.hasNote])).toEqual([
      ['l1', false],
      ['l2', true],
    ])
  })

  it('with a rectangle, keeps the lines that pass through it, also those whose ends lie outside it', () => {
    const far = { a1: { x: 0, y: 0 }, a2: { x: 4000, y: 0 }, a3: { x: 0, y: 3000 } }
    const links = [makeLink(), makeLink({ id: 'l2', from_id: 'a1', to_id: 'a3' })]
    const shown = new Set(['a1', 'a2', 'a3'])
    // l1 runs along y = 825 from x = 930 to 4930; l2 runs down x = 930.
    const middleOfL1 = { left: 2000, top: 800, right: 2400, bottom: 850 }
    expect(linkLines(links, shown, lookup(far), origin, () => undefined, middleOfL1).map((l) => l.id)).toEqual(['l1'])
    const besideBoth = { left: 2000, top: 1000, right: 2400, bottom: 1400 }
    expect(linkLines(links, shown, lookup(far), origin, () => undefined, besideBoth)).toEqual([])
  })
})
