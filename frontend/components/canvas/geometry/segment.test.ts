import { describe, expect, it } from 'vitest'
import { clipSegment, segmentCells, type Segment } from './segment'
import type { Rect } from './rect'

const box: Rect = { left: 0, top: 0, right: 100, bottom: 50 }
const seg = (x1: number, y1: number, x2: number, y2: number): Segment => ({ x1, y1, x2, y2 })

describe('clipSegment', () => {
  it.each<[string, Segment, { t0: number; t1: number } | null]>([
    ['wholly inside', seg(10, 10, 90, 40), { t0: 0, t1: 1 }],
    ['crossing the whole box', seg(-100, 25, 200, 25), { t0: 1 / 3, t1: 2 / 3 }],
    ['entering from the left', seg(-50, 10, 50, 10), { t0: 0.5, t1: 1 }],
    ['leaving at the bottom', seg(50, 25, 50, 75), { t0: 0, t1: 0.5 }],
    ['on the diagonal through two corners', seg(-100, -50, 200, 100), { t0: 1 / 3, t1: 2 / 3 }],
    ['beside the box, inside its bounding box test', seg(90, -100, 200, 40), null],
    ['wholly left of it', seg(-50, 0, -10, 50), null],
    ['along its top edge', seg(-10, 0, 110, 0), { t0: 10 / 120, t1: 110 / 120 }],
    ['a point inside', seg(5, 5, 5, 5), { t0: 0, t1: 1 }],
    ['a point outside', seg(500, 5, 500, 5), null],
  ])('%s', (_, s, want) => {
    const got = clipSegment(s, box)
    if (want === null) expect(got).toBeNull()
    else {
      expect(got).not.toBeNull()
      expect(got!.t0).toBeCloseTo(want.t0, 9)
      expect(got!.t1).toBeCloseTo(want.t1, 9)
    }
  })

  it('agrees with sampling the segment on random cases', () => {
    let seed = 5
    const r = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32) * 400 - 150
    for (let k = 0; k < 2000; k++) {
      const s = seg(r(), r(), r(), r())
      let inside = 0
      for (let i = 0; i <= 1000; i++) {
        const t = i / 1000
        const x = s.x1 + (s.x2 - s.x1) * t
        const y = s.y1 + (s.y2 - s.y1) * t
        if (x > box.left + 1e-6 && x < box.right - 1e-6 && y > box.top + 1e-6 && y < box.bottom - 1e-6) inside++
      }
      const got = clipSegment(s, box)
      // A sampled point strictly inside means the clip finds it; a clip of some
      // length means samples land inside.
      if (inside > 0) expect(got).not.toBeNull()
      if (got && got.t1 - got.t0 > 0.01) expect(inside).toBeGreaterThan(0)
    }
  })
})

describe('segmentCells', () => {
  /** The cells a fine walk along the segment touches, as "cx,cy". */
  function sampled(s: Segment, cell: number): Set<string> {
    const out = new Set<string>()
    const steps = 20000
    for (let i = 0; i <= steps; i++) {
      const t = i / steps
      out.add(`${Math.floor((s.x1 + (s.x2 - s.x1) * t) / cell)},${Math.floor((s.y1 + (s.y2 - s.y1) * t) / cell)}`)
    }
    return out
  }
  const walk = (s: Segment, cell: number, limit = 1e6) => {
    const cells: string[] = []
    const done = segmentCells(s, cell, limit, (cx, cy) => cells.push(`${cx},${cy}`))
    return { done, cells }
  }

  it.each<[string, Segment]>([
    ['a point', seg(130, 130, 130, 130)],
    ['a horizontal run', seg(10, 50, 950, 50)],
    ['a vertical run upward', seg(300, 990, 300, -420)],
    ['a shallow diagonal', seg(-730, 40, 1310, 410)],
    ['a steep diagonal to the left', seg(905, -300, 610, 1720)],
    ['from a cell border', seg(200, 200, 1000, 560)],
    ['through negative cells', seg(-1000, -1000, -10, -2500)],
  ])('%s: every cell the line passes, each once, from end to end', (_, s) => {
    const { done, cells } = walk(s, 100)
    expect(done).toBe(true)
    expect(new Set(cells).size).toBe(cells.length)
    expect(cells[0]).toBe(`${Math.floor(s.x1 / 100)},${Math.floor(s.y1 / 100)}`)
    expect(cells[cells.length - 1]).toBe(`${Math.floor(s.x2 / 100)},${Math.floor(s.y2 / 100)}`)
    for (const c of sampled(s, 100)) expect(cells).toContain(c)
    // Each step moves to a neighbouring cell.
    for (let i = 1; i < cells.length; i++) {
      const [ax, ay] = cells[i - 1].split(',').map(Number)
      const [bx, by] = cells[i].split(',').map(Number)
      expect(Math.abs(ax - bx) + Math.abs(ay - by)).toBe(1)
    }
  })

  it('gives up on a line through more cells than the limit, visiting none', () => {
    const { done, cells } = walk(seg(0, 0, 1e9, 5), 512, 4096)
    expect(done).toBe(false)
    expect(cells).toEqual([])
  })
})
