import { describe, expect, it } from 'vitest'
import { colorBase, fadeAlpha, fadedColor, propagationPlan, withColor } from './colorPropagation'
import { makeAtom } from '../data/testing/fixtures'

describe('colorBase', () => {
  it.each([
    ['#7a1a1a', '#7a1a1a'],
    ['#25d366', '#25d366'],
    ['rgb(122, 26, 26)', '#7a1a1a'],
    ['rgba(27,52,100,0.52)', '#1b3464'],
    ['RGBA(0, 255, 16, .3)', '#00ff10'],
    ['red', null],
    ['', null],
    [null, null],
    [undefined, null],
  ])('%s → %s', (color, base) => {
    expect(colorBase(color)).toBe(base)
  })
})

describe('fadeAlpha', () => {
  it.each([
    [1, '0.72'],
    [2, '0.52'],
    [3, '0.37'],
    [4, '0.27'],
    [5, '0.19'],
    [6, '0.14'],
    [7, '0.12'],
    [12, '0.12'],
  ])('level %i → %s', (level, alpha) => {
    expect(fadeAlpha(level)).toBe(alpha)
  })
})

describe('fadedColor', () => {
  it.each([
    ['#7a1a1a', 1, 'rgba(122,26,26,0.72)'],
    ['#2b7fd4', 3, 'rgba(43,127,212,0.37)'],
    ['#abc', 2, 'rgba(170,187,204,0.52)'],
    ['#c8861aff', 8, 'rgba(200,134,26,0.12)'],
    ['#zzzzzz', 1, null],
  ])('%s at level %i → %s', (base, level, out) => {
    expect(fadedColor(base, level)).toBe(out)
  })
})

describe('propagationPlan', () => {
  // r ─ a ─ a1 ─ a11
  //   └ b (noise)
  // x (another tree)
  const tree = [
    makeAtom({ id: 'r' }),
    makeAtom({ id: 'a', parent_id: 'r' }),
    makeAtom({ id: 'x' }),
    makeAtom({ id: 'a1', parent_id: 'a' }),
    makeAtom({ id: 'b', parent_id: 'r', noise: true }),
    makeAtom({ id: 'a11', parent_id: 'a1' }),
  ]

  it('fades by level, depth first in list order, noise included', () => {
    expect(propagationPlan(tree, 'r', '#1b3464')).toEqual([
      { id: 'a', color: 'rgba(27,52,100,0.72)' },
      { id: 'a1', color: 'rgba(27,52,100,0.52)' },
      { id: 'a11', color: 'rgba(27,52,100,0.37)' },
      { id: 'b', color: 'rgba(27,52,100,0.72)' },
    ])
  })

  it('starts again from the full colour when the atom itself holds an rgba text', () => {
    expect(propagationPlan(tree, 'a', 'rgba(27,52,100,0.52)')).toEqual([
      { id: 'a1', color: 'rgba(27,52,100,0.72)' },
      { id: 'a11', color: 'rgba(27,52,100,0.52)' },
    ])
  })

  it.each([[undefined], [null], ['red'], ['#nothex']])('clears every descendant when the colour is %s', (color) => {
    const plan = propagationPlan(tree, 'r', color)
    expect(plan.map((c) => c.id)).toEqual(['a', 'a1', 'a11', 'b'])
    expect(plan.every((c) => c.color === null)).toBe(true)
  })

  it('gives nothing for a leaf', () => {
    expect(propagationPlan(tree, 'a11', '#7a1a1a')).toEqual([])
  })

  it('stops on a parent loop', () => {
    const loop = [makeAtom({ id: 'p', parent_id: 'q' }), makeAtom({ id: 'q', parent_id: 'p' })]
    expect(propagationPlan(loop, 'p', '#7a1a1a')).toEqual([{ id: 'q', color: 'rgba(122,26,26,0.72)' }])
  })
})

describe('withColor', () => {
  it('gives a copy with the colour set, or without the field for null', () => {
    const atom = makeAtom({ id: 'a', color: '#111111' })
    expect(withColor(atom, '#abcdef')).toMatchObject({ id: 'a', color: '#abcdef' })
    const cleared = withColor(atom, null)
    expect('color' in cleared).toBe(false)
    expect(atom.color).toBe('#111111')
  })
})
