import { describe, expect, it } from 'vitest'
import { popoverPosition } from './skiaPopoverPosition'

describe('popoverPosition', () => {
  it.each([
    // click x, click y, window width → left, top
    ['centred above the click', 500, 400, 1280, 380, 220],
    ['kept 8 px from the left edge', 50, 400, 1280, 8, 220],
    ['kept 8 px from the right edge', 1270, 400, 1280, 1032, 220],
    ['exactly 8 px from the top stays above', 500, 188, 1280, 380, 8],
    ['below the click when above would pass the top edge', 500, 187, 1280, 380, 203],
    ['a window narrower than the pop-over keeps the left edge', 100, 400, 200, 8, 220],
  ])('%s', (_name, x, y, width, left, top) => {
    expect(popoverPosition(x, y, width)).toEqual({ left, top })
  })
})
