import { describe, expect, it } from 'vitest'
import { rectContains } from '../view/useViewport'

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
