import { describe, expect, it } from 'vitest'
import { drawOrder, tileInView, tileRect, tilesFor } from './bondTiles'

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
