import { describe, expect, it } from 'vitest'
import { placePopup } from './popupPlacement'

describe('placePopup', () => {
  it.each([
    ['fits: stays below, unshifted', { right: 900, bottom: 500 }, 1, 1280, 860, { shift: 0, above: false }],
    ['right edge exactly at the window edge: unshifted', { right: 1280, bottom: 500 }, 1, 1280, 860, { shift: 0, above: false }],
    ['passes the right edge by 40: moves 48 left', { right: 1320, bottom: 500 }, 1, 1280, 860, { shift: 48, above: false }],
    ['at zoom 0.5 the move is in unscaled pixels', { right: 1320, bottom: 500 }, 0.5, 1280, 860, { shift: 96, above: false }],
    ['bottom 7 px above the canvas bottom: opens above', { right: 900, bottom: 853 }, 1, 1280, 860, { shift: 0, above: true }],
    ['bottom 8 px above the canvas bottom: stays below', { right: 900, bottom: 852 }, 1, 1280, 860, { shift: 0, above: false }],
    ['a zero scale counts as 1', { right: 1300, bottom: 100 }, 0, 1280, 860, { shift: 28, above: false }],
  ])('%s', (_name, box, scale, width, bottom, want) => {
    expect(placePopup(box, scale, width, bottom)).toEqual(want)
  })
})
