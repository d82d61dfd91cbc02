import { describe, expect, it } from 'vitest'
import { makeAtom } from '../../../data/testing/fixtures'
import { drawFarMap, type FarContext, type FarView } from './farMap'

type P = { x: number; y: number }
const origin = { x: 800, y: 800 }

/** A 2D context that records the boxes and line segments drawn. */
function recorder() {
  const boxes: { x: number; y: number; w: number; h: number; fill: string }[] = []
  const segments: number[][] = []
  let pending: number[][] = []
  let at: number[] = []
  const ctx = {
    fillStyle: '',
    strokeStyle: '',
    lineWidth: 1,
    globalAlpha: 1,
    setTransform: () => undefined,
    clearRect: () => undefined,
    beginPath: () => (pending = []),
    moveTo: (x: number, y: number) => (at = [x, y]),
    lineTo: (x: number, y: number) => pending.push([...at, x, y]),
    stroke: () => segments.push(...pending.splice(0)),
    setLineDash: () => undefined,
    lineDashOffset: 0,
    strokeRect: () => undefined,
    fillRect(x: number, y: number, w: number, h: number) {
      boxes.push({ x, y, w, h, fill: String(ctx.fillStyle) })
    },
  }
  return { ctx: ctx as unknown as FarContext, boxes, segments }
}

const atoms = [
  makeAtom({ id: 'p' }),
  makeAtom({ id: 'c', parent_id: 'p', color: '#7a1a1a' }),
  makeAtom({ id: 'far', parent_id: 'p' }),
  makeAtom({ id: 'far2', parent_id: 'far' }),
]
const places: Record<string, P> = {
  p: { x: 0, y: 0 },
  c: { x: 300, y: 130 },
  far: { x: 9000, y: 9000 },
  far2: { x: 9000, y: 9200 },
}
const positionOf = (id: string) => places[id]
const view: FarView = { scroll: { x: 0, y: 0 }, size: { width: 1000, height: 600 }, zoom: 0.25, origin, ratio: 1 }
const colours = { surface: 'S', border: 'B', bond: 'L' }

describe('far view drawing', () => {
  it('draws a box per visible atom, the colour strip, and bonds that meet the view', () => {
    const { ctx, boxes, segments } = recorder()
    const n = drawFarMap(ctx, atoms, new Set(['p', 'c', 'far', 'far2']), new Set(), positionOf, (id) => (id === 'p' ? 70 : undefined), view, colours)
    expect(n).toBe(2)
    expect(boxes.filter((b) => b.fill === 'S').map((b) => [b.x, b.y, b.h])).toEqual([
      [800, 800, 70],
      [1100, 930, 50],
    ])
    // the colour strip is 3 screen pixels wide
    expect(boxes.filter((b) => b.fill === '#7a1a1a')).toEqual([{ x: 1100, y: 930, w: 12, h: 50, fill: '#7a1a1a' }])
    // p → far crosses the view and is cut where it leaves it (the view's
    // bottom, y = 2400); far → far2 lies wholly outside it
    expect(segments.length).toBe(2)
    expect(segments[0]).toEqual([930, 870, 1230, 930])
    const [x1, y1, x2, y2] = segments[1]
    expect([x1, y1, y2]).toEqual([930, 870, 2400])
    expect(x2).toBeCloseTo(930 + (9000 * (2400 - 870)) / 8930, 6)
  })

  it('leaves out kept atoms (drawn as cards) and bonds to hidden parents', () => {
    const { ctx, boxes, segments } = recorder()
    const shown = atoms.filter((a) => a.id === 'c')
    drawFarMap(ctx, shown, new Set(['c']), new Set(['c']), positionOf, () => undefined, view, colours)
    expect(boxes.filter((b) => b.fill === 'S')).toEqual([])
    expect(segments).toEqual([])
  })
})

describe('far view and the context it leaves', () => {
  it.each([
    ['no scroll', { x: 0, y: 0 }, 0.25, 1],
    ['scrolled, zoom 0.5, two device pixels per pixel', { x: 340, y: 120 }, 0.5, 2],
  ])('ends with no transform (%s), so clearing the whole canvas afterwards wipes every box', (_name, scroll, zoom, ratio) => {
    const { ctx } = recorder()
    let transform = [1, 0, 0, 1, 0, 0]
    ;(ctx as unknown as { setTransform: (...m: number[]) => void }).setTransform = (...m: number[]) => (transform = m)
    drawFarMap(ctx, atoms, new Set(['p', 'c']), new Set(), positionOf, () => undefined, { ...view, scroll, zoom, ratio }, colours)
    expect(transform).toEqual([1, 0, 0, 1, 0, 0])
  })
})
