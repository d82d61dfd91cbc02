import { describe, expect, it } from 'vitest'
import { makeAtom } from '../../../data/testing/fixtures'
import { CARD_WIDTH, EMPTY_ORIGIN, FAR_ZOOM, FIT_CARD_HEIGHT, FIT_ZOOM, HEAD_TOP_OFFSET, LAYOUT_LIMIT, MIN_FIELD, SCROLL_INSET, ZOOM_MAX, ZOOM_MIN } from '../constants'
import { PLACE_LIMIT } from '../../../data/records'
import { childrenIndex } from '../../../map/tree'
import {
  crumbTitle,
  dragPosition,
  fieldOrigin,
  fieldSize,
  fitBox,
  fitScroll,
  fitZoom,
  grabOffset,
  headBarPlace,
  headScroll,
  insertScroll,
  openingRoot,
  openingView,
  originShiftScroll,
  revealScroll,
  scaledPointer,
  viewCentre,
  wheelZoom,
  zoomScroll,
  type Box,
  type Size,
} from './view'

type P = { x: number; y: number }
const lookup = (pos: Record<string, P>) => (id: string) => pos[id]

describe('field origin and size', () => {
  it.each<[string, Record<string, P>, P, { width: number; height: number }]>([
    ['no atoms', {}, EMPTY_ORIGIN, MIN_FIELD],
    ['atoms at positive places keep the margin', { a: { x: 100, y: 50 } }, { x: 800, y: 800 }, MIN_FIELD],
    ['an atom at x = -300', { a: { x: -300, y: 10 } }, { x: 1100, y: 800 }, MIN_FIELD],
    ['far atoms grow the field', { a: { x: 0, y: 0 }, b: { x: 3000, y: 2000 } }, { x: 800, y: 800 }, { width: 800 + 3260 + 800, height: 800 + 2050 + 800 }],
    ['an atom without a place counts at (0, 0)', { a: { x: -2000, y: -2000 } }, { x: 2800, y: 2800 }, { width: 2800 + 260 + 800, height: 2800 + 50 + 800 }],
  ])('%s', (_, pos, origin, size) => {
    const atoms = Object.keys(pos).map((id) => makeAtom({ id }))
    if (_.includes('without a place')) atoms.push(makeAtom({ id: 'none' }))
    const o = fieldOrigin(atoms, lookup(pos))
    expect(o).toEqual(origin)
    expect(fieldSize(atoms, lookup(pos), o)).toEqual(size)
  })

  // A session file's places are kept only within PLACE_LIMIT: a field that holds
  // cards at its four corners is still laid out whole at the largest zoom.
  it('a field of places at the limit on every side stays within what the web view lays out', () => {
    const pos = {
      a: { x: -PLACE_LIMIT, y: -PLACE_LIMIT },
      b: { x: PLACE_LIMIT, y: PLACE_LIMIT },
    }
    const atoms = [makeAtom({ id: 'a' }), makeAtom({ id: 'b' })]
    const size = fieldSize(atoms, lookup(pos), fieldOrigin(atoms, lookup(pos)))
    expect(Math.max(size.width, size.height) * ZOOM_MAX).toBeLessThanOrEqual(LAYOUT_LIMIT)
  })

  it('dragging an atom to x = -300 keeps the view still', () => {
    const atoms = [makeAtom({ id: 'a' }), makeAtom({ id: 'b' })]
    const before = { a: { x: 60, y: 60 }, b: { x: 400, y: 200 } }
    const after = { ...before, a: { x: -300, y: 60 } }
    const zoom = 0.6
    const o1 = fieldOrigin(atoms, lookup(before))
    const o2 = fieldOrigin(atoms, lookup(after))
    expect(o2.x).toBe(1100)
    const scroll = originShiftScroll({ x: 200, y: 100 }, o1, o2, zoom)
    // b did not move: its screen place (field pixel × zoom − scroll) is the same before and after.
    const screen = (o: P, s: P) => ({ x: (400 + o.x) * zoom - s.x, y: (200 + o.y) * zoom - s.y })
    expect(screen(o2, scroll)).toEqual(screen(o1, { x: 200, y: 100 }))
  })
})

describe('wheel zoom', () => {
  const steps = (from: number, deltaY: number, n: number) => {
    let z = from
    for (let i = 0; i < n; i++) z = wheelZoom(z, deltaY)
    return z
  }

  it.each([
    ['ten steps out from 1', 1, 100, 10, 0.2],
    ['eleven steps out', 1, 100, 11, ZOOM_MIN],
    ['many steps out stay at the floor', 1, 100, 30, ZOOM_MIN],
    ['a step in', 1, -100, 1, 1.08],
    ['no vertical movement zooms in', 1, 0, 1, 1.08],
    ['many steps in stay at the ceiling', 1, -100, 30, ZOOM_MAX],
  ])('%s', (_, from, deltaY, n, want) => {
    expect(steps(from, deltaY, n)).toBeCloseTo(want, 10)
  })

  it('is a plain sum, never snapped to the step grid', () => {
    let z = 1
    for (let i = 0; i < 10; i++) z -= 0.08
    expect(steps(1, 1, 10)).toBe(z)
  })

  it('keeps the point under the pointer in place', () => {
    const scroll = { x: 300, y: 150 }
    const pointer = { x: 420, y: 260 }
    const [oldZ, newZ] = [1, 1.08]
    const s = zoomScroll(scroll, pointer, oldZ, newZ)
    // the field pixel under the pointer before and after
    expect((s.x + pointer.x) / newZ).toBeCloseTo((scroll.x + pointer.x) / oldZ, 9)
    expect((s.y + pointer.y) / newZ).toBeCloseTo((scroll.y + pointer.y) / oldZ, 9)
  })
})

describe('drag arithmetic', () => {
  it.each([
    [1, { x: 0, y: 0 }],
    [0.5, { x: 120, y: 40 }],
    [1.6, { x: 900, y: 700 }],
  ])('a card grabbed and not moved stays put at zoom %s', (zoom, scroll) => {
    const origin = { x: 800, y: 900 }
    const atom = { x: 140, y: -60 }
    const corner = { x: 10, y: 40 }
    const client = { x: (atom.x + origin.x) * zoom - scroll.x + corner.x + 17, y: (atom.y + origin.y) * zoom - scroll.y + corner.y + 9 }
    const scaled = scaledPointer(client, corner, scroll)
    const grab = grabOffset(scaled, atom, origin, zoom)
    const p = dragPosition(scaled, grab, origin, zoom)
    expect(p.x).toBeCloseTo(atom.x, 9)
    expect(p.y).toBeCloseTo(atom.y, 9)
    const moved = dragPosition({ x: scaled.x + 50 * zoom, y: scaled.y - 20 * zoom }, grab, origin, zoom)
    expect(moved.x).toBeCloseTo(atom.x + 50, 9)
    expect(moved.y).toBeCloseTo(atom.y - 20, 9)
  })
})

describe('fit', () => {
  it('does nothing when no atom has a place', () => {
    const atoms = [makeAtom({ id: 'a' }), makeAtom({ id: 'b', parent_id: 'a' })]
    expect(fitBox(atoms, () => undefined, () => undefined)).toBeNull()
    expect(fitBox([], () => undefined, () => undefined)).toBeNull()
  })

  // Every card given counts, roots or not, at least 80 high; a card drawn taller with its height.
  it.each<[string, Record<string, P>, Record<string, number>, Box]>([
    [
      'children far from their root widen and deepen the box',
      { r: { x: 400, y: 60 }, c: { x: -86, y: 190 }, d: { x: 1154, y: 608 } },
      {},
      { minX: -86, minY: 60, maxX: 1414, maxY: 688 },
    ],
    [
      'a tall card that was drawn reaches below the fit height',
      { r: { x: 0, y: 0 }, c: { x: 0, y: 130 } },
      { r: 40, c: 230 },
      { minX: 0, minY: 0, maxX: 260, maxY: 360 },
    ],
    [
      'a short card that was drawn counts the fit height, as before it was drawn',
      { r: { x: 0, y: 0 }, c: { x: 0, y: 130 } },
      { c: 30 },
      { minX: 0, minY: 0, maxX: 260, maxY: 210 },
    ],
    [
      'a card without a place is left out',
      { r: { x: 10, y: 20 } },
      { c: 500 },
      { minX: 10, minY: 20, maxX: 270, maxY: 100 },
    ],
  ])('fit box: %s', (_n, pos, heights, want) => {
    const atoms = [makeAtom({ id: 'r' }), makeAtom({ id: 'c', parent_id: 'r' }), makeAtom({ id: 'd', parent_id: 'c' })]
    expect(fitBox(atoms, lookup(pos), (id) => heights[id])).toEqual(want)
  })

  // After a fit every shown card stands inside the view with the scroll inset
  // free on every side, at the fit zoom unless they need less, and then at the
  // largest zoom that holds them; only when even the least zoom cannot hold them
  // may cards stand in the margin or out of view. The scroll is the container's:
  // it never leaves the field.
  const row = (n: number, x0: number, y: number, step: number) =>
    Object.fromEntries(Array.from({ length: n }, (_, i) => [`a${i}`, { x: x0 + i * step, y }]))
  const column = (n: number, x: number, y0: number, step: number) =>
    Object.fromEntries(Array.from({ length: n }, (_, i) => [`a${i}`, { x, y: y0 + i * step }]))
  it.each<[string, Record<string, P>, Record<string, number>, Size]>([
    ['one card far from atom (0, 0)', { a: { x: 1500, y: 900 } }, {}, { width: 1000, height: 600 }],
    ['every card left of and above atom (0, 0)', { a: { x: -2400, y: -1300 }, b: { x: -2000, y: -1170 } }, {}, { width: 1000, height: 600 }],
    ['children far from their root, on both sides', { r: { x: 400, y: 60 }, c: { x: -886, y: -390 }, d: { x: 1154, y: 608 } }, {}, { width: 1280, height: 800 }],
    ['a wide row away from the origin', row(12, 3000, 2000, 300), {}, { width: 800, height: 600 }],
    ['a tall column away from the origin', column(20, -5000, 700, 130), {}, { width: 800, height: 600 }],
    ['a tall card drawn at the bottom', { r: { x: 700, y: 500 }, c: { x: 700, y: 630 } }, { c: 400 }, { width: 1000, height: 600 }],
    ['a row the least zoom cannot hold', row(600, 500, 400, 300), {}, { width: 800, height: 600 }],
  ])('fit: %s', (_n, pos, heights, size) => {
    const atoms = Object.keys(pos).map((id) => makeAtom({ id }))
    const drawn = (id: string) => heights[id] ?? FIT_CARD_HEIGHT
    const origin = fieldOrigin(atoms, lookup(pos))
    const field = fieldSize(atoms, lookup(pos), origin)
    const box = fitBox(atoms, lookup(pos), drawn)!
    const zoom = fitZoom(box, size)
    const wanted = fitScroll(box, origin, size, zoom)
    const scroll = {
      x: Math.max(0, Math.min(wanted.x, field.width * zoom - size.width)),
      y: Math.max(0, Math.min(wanted.y, field.height * zoom - size.height)),
    }
    // The cards' screen rectangles and the room left free on each side of them.
    const screen = atoms.map((a) => ({
      left: (pos[a.id].x + origin.x) * zoom - scroll.x,
      top: (pos[a.id].y + origin.y) * zoom - scroll.y,
      right: (pos[a.id].x + origin.x + CARD_WIDTH) * zoom - scroll.x,
      bottom: (pos[a.id].y + origin.y + drawn(a.id)) * zoom - scroll.y,
    }))
    const free = {
      left: Math.min(...screen.map((r) => r.left)),
      top: Math.min(...screen.map((r) => r.top)),
      right: size.width - Math.max(...screen.map((r) => r.right)),
      bottom: size.height - Math.max(...screen.map((r) => r.bottom)),
    }
    expect(zoom).toBeLessThanOrEqual(FIT_ZOOM)
    expect(zoom).toBeGreaterThanOrEqual(ZOOM_MIN)
    if (zoom === ZOOM_MIN && Math.min(free.left, free.top, free.right, free.bottom) < SCROLL_INSET) return
    for (const side of Object.values(free)) expect(side).toBeGreaterThanOrEqual(SCROLL_INSET - 1e-6)
    // Below the fit zoom, the cards fill the view but for the inset across or down.
    if (zoom < FIT_ZOOM) expect(Math.min(free.left + free.right, free.top + free.bottom)).toBeCloseTo(2 * SCROLL_INSET, 6)
  })

  it('keeps the fit zoom in a container not laid out', () => {
    expect(fitZoom({ minX: 0, minY: 0, maxX: 5000, maxY: 80 }, { width: 0, height: 0 })).toBe(FIT_ZOOM)
  })
})

describe('the first view of a map', () => {
  const size = { width: 1280, height: 800 }
  const origin = { x: 800, y: 800 }
  // A root over n childless children in a row, as a page import places them.
  const page = (n: number): Record<string, P> => {
    const pos: Record<string, P> = { r: { x: 60 + (310 * (n - 1)) / 2, y: 60 } }
    for (let i = 0; i < n; i++) pos[`c${i}`] = { x: 60 + 310 * i, y: 190 }
    return pos
  }
  const atomsOf = (pos: Record<string, P>) => Object.keys(pos).map((id) => makeAtom({ id, parent_id: id === 'r' ? null : 'r' }))
  const depthOf = (id: string) => (id === 'r' ? 0 : 1)

  it.each<[string, number, 'fit' | 'root']>([
    ['a map that fits at the fit zoom is fitted', 3, 'fit'],
    ['a map that fits only below the fit zoom, with titles drawn, is fitted', 6, 'fit'],
    ['a map that would fit only in the far view opens at its root', 9, 'root'],
    ['a map larger than the least zoom can hold opens at its root', 60, 'root'],
  ])('%s', (_n, children, want) => {
    const pos = page(children)
    const atoms = atomsOf(pos)
    const box = fitBox(atoms, lookup(pos), () => undefined)!
    const root = openingRoot(atoms, depthOf, lookup(pos))
    const view = openingView(box, root, origin, size)
    if (want === 'fit') {
      expect(view.zoom).toBe(fitZoom(box, size))
      expect(view.zoom).toBeGreaterThanOrEqual(FAR_ZOOM)
      expect(view.scroll).toEqual(fitScroll(box, origin, size, view.zoom))
      return
    }
    expect(fitZoom(box, size)).toBeLessThan(FAR_ZOOM)
    expect(view.zoom).toBe(FIT_ZOOM)
    // The root card horizontally centred, its top a little below the top edge, its children's row in view below it.
    const left = (pos.r.x + origin.x) * FIT_ZOOM - view.scroll.x
    const top = (pos.r.y + origin.y) * FIT_ZOOM - view.scroll.y
    expect(left + (CARD_WIDTH * FIT_ZOOM) / 2).toBeCloseTo(size.width / 2, 6)
    expect(top).toBeCloseTo(HEAD_TOP_OFFSET, 6)
    const rowTop = (pos.c0.y + origin.y) * FIT_ZOOM - view.scroll.y
    expect(rowTop + FIT_CARD_HEIGHT * FIT_ZOOM).toBeLessThan(size.height / 2)
  })

  it('opens on the topmost root, then the leftmost; without a root, at the top-left corner of the map', () => {
    const pos: Record<string, P> = { a: { x: 900, y: 400 }, b: { x: 700, y: 100 }, c: { x: 300, y: 100 }, d: { x: 0, y: 0 } }
    const atoms = Object.keys(pos).map((id) => makeAtom({ id, parent_id: id === 'd' ? 'a' : null }))
    const depth = (id: string) => (id === 'd' ? 1 : 0)
    expect(openingRoot(atoms, depth, lookup(pos))).toEqual(pos.c)
    const box = { minX: -200, minY: -100, maxX: 40000, maxY: 300 }
    expect(openingView(box, null, origin, size)).toEqual({
      zoom: FIT_ZOOM,
      scroll: { x: (box.minX + origin.x) * FIT_ZOOM - SCROLL_INSET, y: (box.minY + origin.y) * FIT_ZOOM - SCROLL_INSET },
    })
  })
})

describe('bringing a new card into view', () => {
  const origin = { x: 800, y: 800 }
  const size = { width: 800, height: 500 }
  const card = { x: 100, y: 200 }
  // At zoom 0.5 the card spans x 450..580 and y 500..550 (at height 100) of the scaled field.
  it.each<[string, { x: number; y: number }, number, { x: number; y: number } | null]>([
    ['fully in view: no scroll', { x: 400, y: 400 }, 100, null],
    ['cut by the bottom edge: centred', { x: 0, y: 20 }, 100, { x: 515 - 400, y: 525 - 250 }],
    ['off to the left: centred', { x: 600, y: 400 }, 100, { x: 515 - 400, y: 525 - 250 }],
    ['taller than the view: its top kept in view', { x: 0, y: 0 }, 1200, { x: 515 - 400, y: 500 - 48 }],
  ])('%s', (_n, scroll, height, want) => {
    expect(revealScroll(card, height, origin, 0.5, size, scroll)).toEqual(want)
  })
})

describe('centring and the head bar', () => {
  const origin = { x: 800, y: 800 }
  const size = { width: 1000, height: 700 }
  it('puts a new card in the middle at any zoom', () => {
    for (const zoom of [0.5, 1, 1.5]) {
      const s = insertScroll({ x: 100, y: 200 }, origin, zoom, size)
      expect(s.x + size.width / 2).toBeCloseTo((100 + 800 + 130) * zoom, 9)
      expect(s.y + size.height / 2).toBeCloseTo((200 + 800 + 25) * zoom, 9)
    }
  })

  it('puts the head card 60 px below the top edge', () => {
    expect(headScroll({ x: 100, y: 200 }, origin, 0.5, size)).toEqual({ x: 1030 * 0.5 - 500, y: 1000 * 0.5 - 60 })
  })

  it.each([
    [{ x: 100, y: 200 }, { x: 900, y: 972 }],
    [{ x: 0, y: -790 }, { x: 800, y: 6 }],
    [undefined, { x: 860, y: 832 }],
  ])('head bar for a head at %o', (head, want) => {
    expect(headBarPlace(head, origin)).toEqual(want)
  })

  it.each([
    ['x'.repeat(22), 'x'.repeat(22)],
    ['x'.repeat(23), 'x'.repeat(22) + '…'],
    ['😀'.repeat(22), '😀'.repeat(22)],
    ['x'.repeat(21) + '😀😀', 'x'.repeat(21) + '😀…'],
    ['', ''],
  ])('breadcrumb title %s', (title, want) => {
    expect(crumbTitle(title)).toBe(want)
  })

  it('gives the centre of the visible area in atom coordinates', () => {
    expect(viewCentre({ x: 400, y: 300 }, { width: 1000, height: 600 }, { x: 800, y: 800 }, 0.5)).toEqual({ x: 1000, y: 400 })
  })
})

describe('children index', () => {
  it('keeps list order', () => {
    const atoms = [makeAtom({ id: 'r' }), makeAtom({ id: 'c2', parent_id: 'r' }), makeAtom({ id: 'c1', parent_id: 'r' })]
    expect(childrenIndex(atoms).get('r')!.map((a) => a.id)).toEqual(['c2', 'c1'])
  })
})
