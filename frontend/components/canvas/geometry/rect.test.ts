import { describe, expect, it } from 'vitest'
import { rectContains, rectsMeet, visibleRect } from './rect'

const outer = { left: 0, top: 0, right: 100, bottom: 100 }

describe('render rectangle', () => {
  it.each([
    ['inside', { left: 10, top: 10, right: 90, bottom: 90 }, true],
    ['the same', outer, true],
    ['past the right edge', { left: 10, top: 10, right: 101, bottom: 90 }, false],
    ['above the top', { left: 10, top: -1, right: 90, bottom: 90 }, false],
    ['larger on every side', { left: -5, top: -5, right: 105, bottom: 105 }, false],
  ])('a view %s: kept = %s', (_, inner, kept) => {
    expect(rectContains(outer, inner)).toBe(kept)
  })
})

describe('rectangles that meet', () => {
  it.each([
    ['overlapping a corner', { left: 90, top: 90, right: 200, bottom: 200 }, true],
    ['inside', { left: 10, top: 10, right: 20, bottom: 20 }, true],
    ['touching an edge only', { left: 100, top: 0, right: 200, bottom: 100 }, false],
    ['beside it', { left: 0, top: 101, right: 100, bottom: 200 }, false],
  ])('%s: %s', (_, other, meet) => {
    expect(rectsMeet(outer, other)).toBe(meet)
    expect(rectsMeet(other, outer)).toBe(meet)
  })
})

describe('visible rectangle', () => {
  it.each([
    [1, 0, { left: 100, top: 50, right: 1100, bottom: 650 }],
    [0.5, 0, { left: 200, top: 100, right: 2200, bottom: 1300 }],
    [1, 100, { left: 0, top: -50, right: 1200, bottom: 750 }],
  ])('at zoom %s with margin %s', (zoom, margin, want) => {
    expect(visibleRect({ x: 100, y: 50 }, { width: 1000, height: 600 }, zoom, margin)).toEqual(want)
  })
})
