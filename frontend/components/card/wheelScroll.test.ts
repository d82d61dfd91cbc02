import { describe, expect, it } from 'vitest'
import { canScrollBy } from './wheelScroll'

describe('canScrollBy', () => {
  const box = (scrollTop: number, scrollHeight = 1000, clientHeight = 400) => ({ scrollTop, scrollHeight, clientHeight })
  it.each([
    ['at the top, down', box(0), 120, true],
    ['at the top, up', box(0), -120, false],
    ['in the middle, up', box(300), -120, true],
    ['in the middle, down', box(300), 120, true],
    ['at the bottom, down', box(600), 120, false],
    ['at the bottom, up', box(600), -120, true],
    ['half a pixel above the bottom counts as the bottom', box(599.5), 120, false],
    ['nothing to scroll', box(0, 400, 400), 120, false],
    ['no vertical movement', box(300), 0, false],
  ])('%s', (_name, b, deltaY, want) => {
    expect(canScrollBy(b, deltaY)).toBe(want)
  })
})
