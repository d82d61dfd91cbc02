// The map through the real window: the welcome guide's cards at start, wheel
// zoom around the pointer within its limits, fit, dragging one card and a whole
// subtree, panning, and a restart that shows the same map. Input is real
// WebDriver pointer, wheel and key input; places are read from the database.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { saveScreenshot } from './appHelpers'
import { type App, eventually, launch } from './harness'
import {
  cardRect,
  click,
  ctrlKey,
  doubleClick,
  dragBy,
  emptyPoint,
  guideAtomId,
  popupOpen,
  renderedIds,
  seedSession,
  settled,
  storedPlaces,
  wheel,
  type Rect,
  type ViewState,
} from './mapHelpers'

const SESSION = 'guide-welcome'
const WELCOME = Array.from({ length: 10 }, (_, i) => guideAtomId(1, i + 1))
const [ROOT, , CHILD3, CHILD4, CHILD5, CHILD6, , , LEAF9] = WELCOME

const centre = (r: Rect) => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 })
/** The atom coordinates a card is drawn at, from its place on screen. */
const drawnAt = (r: Rect, s: ViewState) => ({
  x: (r.left - s.box.left + s.scrollLeft) / s.zoom - s.origin.x,
  y: (r.top - s.box.top + s.scrollTop) / s.zoom - s.origin.y,
})
/** The atom coordinates under a point of the viewport. */
const underPoint = (p: { x: number; y: number }, s: ViewState) => ({
  x: (p.x - s.box.left + s.scrollLeft) / s.zoom - s.origin.x,
  y: (p.y - s.box.top + s.scrollTop) / s.zoom - s.origin.y,
})

/**
 * How far the centre of the box fit shows (every drawn card, each at least 80
 * high) lies from the middle of the visible area, in screen pixels.
 */
async function fitBoxOffCentre(app: App, s: ViewState): Promise<{ x: number; y: number }> {
  const rects = await app.execute<Rect[]>(
    `return [...document.querySelectorAll('.canvas-card')].map((e) => {
       const r = e.getBoundingClientRect()
       return { left: r.left, top: r.top, width: r.width, height: r.height }
     })`,
  )
  const left = Math.min(...rects.map((r) => r.left))
  const right = Math.max(...rects.map((r) => r.left + r.width))
  const top = Math.min(...rects.map((r) => r.top))
  const bottom = Math.max(...rects.map((r) => r.top + Math.max(r.height, 80 * s.zoom)))
  return {
    x: (left + right) / 2 - (s.box.left + s.client.width / 2),
    y: (top + bottom) / 2 - (s.box.top + s.client.height / 2),
  }
}

async function rectOf(app: App, id: string): Promise<Rect> {
  return eventually(() => cardRect(app, id), 10_000, `card ${id}`)
}

describe('the map in the real window', () => {
  let app: App

  beforeAll(async () => {
    app = await launch()
    await app.waitFor('[data-started="true"]')
    await eventually(async () => (await renderedIds(app)).length === WELCOME.length, 15_000, 'the welcome cards')
  })
  afterAll(async () => {
    await app?.close()
  })

  it('shows every card of the welcome guide and fits them in the middle', async () => {
    const s = await settled(app)
    expect((await renderedIds(app)).sort()).toEqual([...WELCOME].sort())
    expect(s.zoom).toBe(0.8)
    // Fit centres the box of every card; scroll offsets are whole pixels.
    const off = await fitBoxOffCentre(app, s)
    expect(Math.abs(off.x)).toBeLessThanOrEqual(1)
    expect(Math.abs(off.y)).toBeLessThanOrEqual(1)
    const r = await rectOf(app, ROOT)
    // Cards are drawn at their stored places.
    const stored = await storedPlaces(app, SESSION)
    const at = drawnAt(r, s)
    expect(at.x).toBeCloseTo(stored[ROOT].x, 0)
    expect(at.y).toBeCloseTo(stored[ROOT].y, 0)
    await saveScreenshot(app, 'map-start')
  })

  it('zooms around the pointer by the wheel, between 0.15 and 2, and never scrolls there', async () => {
    const s0 = await settled(app)
    const p = { x: s0.box.left + s0.box.width * 0.3, y: s0.box.top + s0.box.height * 0.6 }
    const before = underPoint(p, s0)
    await wheel(app, p.x, p.y, 120, 1)
    const s1 = await settled(app)
    expect(s1.zoom).toBeCloseTo(0.72, 10)
    // Scroll offsets are whole pixels: the point may drift by up to one screen pixel.
    const drift = (a: { x: number; y: number }, b: { x: number; y: number }, zoom: number) =>
      Math.max(Math.abs(a.x - b.x), Math.abs(a.y - b.y)) * zoom
    expect(drift(underPoint(p, s1), before, s1.zoom)).toBeLessThanOrEqual(1)

    // Far out the cards are plain boxes.
    await wheel(app, p.x, p.y, 120, 4)
    const farView = await settled(app)
    expect(farView.zoom).toBeCloseTo(0.4, 10)
    await saveScreenshot(app, 'map-zoomed-out')
    // Far out the cards are boxes on the 2D layer: no card elements, a painted box where the root stands.
    expect(await renderedIds(app)).toEqual([])
    const stored = await storedPlaces(app, SESSION)
    const box = {
      x: (stored[ROOT].x + farView.origin.x + 20) * farView.zoom - farView.scrollLeft,
      y: (stored[ROOT].y + farView.origin.y + 20) * farView.zoom - farView.scrollTop,
    }
    const alpha = (q: { x: number; y: number }) =>
      app.execute<number>(
        `const c = document.querySelector('[data-testid="canvas-far"]')
         const r = devicePixelRatio || 1
         return c.getContext('2d').getImageData(Math.round(arguments[0] * r), Math.round(arguments[1] * r), 1, 1).data[3]`,
        q.x,
        q.y,
      )
    expect(await alpha(box)).toBeGreaterThan(0)
    // between the root and the cards above it: nothing drawn
    expect(await alpha({ x: box.x, y: box.y - 100 * farView.zoom })).toBe(0)
    await wheel(app, p.x, p.y, 120, 8)
    const floor = await settled(app)
    expect(floor.zoom).toBe(0.15)
    await wheel(app, p.x, p.y, 120, 3)
    const still = await settled(app)
    expect(still).toEqual(floor)
    expect(await app.execute('return document.scrollingElement.scrollTop')).toBe(0)

    await wheel(app, p.x, p.y, -120, 25)
    const ceiling = await settled(app)
    expect(ceiling.zoom).toBe(2)
    const top = underPoint(p, ceiling)
    await wheel(app, p.x, p.y, 120, 1)
    const below = await settled(app)
    expect(below.zoom).toBeCloseTo(1.92, 10)
    expect(drift(underPoint(p, below), top, below.zoom)).toBeLessThanOrEqual(1)
  })

  it('fits by a double click on empty canvas', async () => {
    const p = await emptyPoint(app)
    await doubleClick(app, p.x, p.y)
    const s = await eventually(async () => {
      const v = await settled(app)
      return v.zoom === 0.8 ? v : null
    }, 10_000, 'the fit zoom')
    await eventually(async () => (await renderedIds(app)).length === WELCOME.length, 10_000, 'every card drawn')
    const off = await fitBoxOffCentre(app, s)
    expect(Math.abs(off.x)).toBeLessThanOrEqual(1)
    expect(Math.abs(off.y)).toBeLessThanOrEqual(1)
  })

  it('drags one card: its new place is stored, nothing else moves, a 3 px nudge does nothing', async () => {
    const s = await settled(app)
    const before = await storedPlaces(app, SESSION)
    const c = centre(await rectOf(app, LEAF9))
    expect(await popupOpen(app)).toBe(false)
    await dragBy(app, c, { x: c.x + 3, y: c.y })
    // The nudge is a click: the card opens (and may change its height). A nudge taken for a
    // drag would start storing its place at the release, before the click, and keep the card shut.
    await eventually(() => popupOpen(app), 10_000, 'the popup')
    expect(await storedPlaces(app, SESSION)).toEqual(before)

    const c2 = centre(await rectOf(app, LEAF9))
    await dragBy(app, c2, { x: c2.x + 80, y: c2.y + 40 })
    const after = await eventually(async () => {
      const now = await storedPlaces(app, SESSION)
      return now[LEAF9].x !== before[LEAF9].x ? now : null
    }, 10_000, 'the stored drag')
    expect(after[LEAF9].x).toBeCloseTo(before[LEAF9].x + 80 / s.zoom, 0)
    expect(after[LEAF9].y).toBeCloseTo(before[LEAF9].y + 40 / s.zoom, 0)
    for (const id of WELCOME) if (id !== LEAF9) expect(after[id]).toEqual(before[id])
    await saveScreenshot(app, 'map-dragged')
  })

  it('closes an open card by a click on empty canvas', async () => {
    expect(await popupOpen(app)).toBe(true)
    const p = await emptyPoint(app)
    await click(app, p.x, p.y)
    await eventually(async () => !(await popupOpen(app)), 10_000, 'the popup to close')
  })

  it('draws a card dropped on another above it, and undoes the drop', async () => {
    const s = await settled(app)
    const before = await storedPlaces(app, SESSION)
    // Cards are drawn in page order: drop one onto a card drawn after it, wholly in view.
    const ids = (await renderedIds(app)).filter((id) => WELCOME.includes(id))
    const inView = (r: Rect) =>
      r.left >= s.box.left && r.top >= s.box.top && r.left + r.width <= s.box.left + s.client.width && r.top + r.height <= s.box.top + s.client.height
    const rects = new Map<string, Rect>()
    for (const id of ids) rects.set(id, await rectOf(app, id))
    const shown = ids.filter((id) => inView(rects.get(id)!))
    expect(shown.length).toBeGreaterThanOrEqual(2)
    const [moved, under] = [shown[0], shown[shown.length - 1]]
    const target = centre(rects.get(under)!)
    await dragBy(app, centre(rects.get(moved)!), target)
    await eventually(async () => (await storedPlaces(app, SESSION))[moved].y !== before[moved].y, 10_000, 'the stored drop')
    const hit = () =>
      app.execute<string | null>(
        'return document.elementFromPoint(arguments[0], arguments[1])?.closest(".canvas-card")?.dataset.atomId ?? null',
        target.x,
        target.y,
      )
    expect(await hit()).toBe(moved)
    await saveScreenshot(app, 'map-dropped-on-a-card')
    await ctrlKey(app, 'z')
    await eventually(async () => (await storedPlaces(app, SESSION))[moved].y === before[moved].y, 10_000, 'the drop undone')
    expect(await storedPlaces(app, SESSION)).toEqual(before)
  })

  it('shift-drags a card with its subtree, and leaves its siblings', async () => {
    const s = await settled(app)
    const before = await storedPlaces(app, SESSION)
    const c = centre(await rectOf(app, CHILD5))
    await dragBy(app, c, { x: c.x, y: c.y + 80 }, { shift: true })
    const after = await eventually(async () => {
      const now = await storedPlaces(app, SESSION)
      return now[LEAF9].y !== before[LEAF9].y && now[CHILD5].y !== before[CHILD5].y ? now : null
    }, 10_000, 'the stored group drag')
    for (const id of [CHILD5, LEAF9]) {
      expect(after[id].x).toBeCloseTo(before[id].x, 0)
      expect(after[id].y).toBeCloseTo(before[id].y + 80 / s.zoom, 0)
    }
    expect(after[CHILD6]).toEqual(before[CHILD6])
    expect(after[ROOT]).toEqual(before[ROOT])

    // A group drag is one undo step: one undo puts every moved card back, as
    // drawn and as stored; one redo moves them all again.
    await ctrlKey(app, 'z')
    await eventually(async () => (await storedPlaces(app, SESSION))[CHILD5].y === before[CHILD5].y, 10_000, 'the undo')
    expect(await storedPlaces(app, SESSION)).toEqual(before)
    for (const id of [CHILD5, LEAF9]) {
      await eventually(async () => Math.abs(drawnAt(await rectOf(app, id), await settled(app)).y - before[id].y) < 1, 10_000, `${id} drawn back`)
    }
    await ctrlKey(app, 'y')
    await eventually(async () => (await storedPlaces(app, SESSION))[CHILD5].y === after[CHILD5].y, 10_000, 'the redo')
    expect(await storedPlaces(app, SESSION)).toEqual(after)
    // the cards follow the stored places
    const s2 = await settled(app)
    const drawn = drawnAt(await rectOf(app, LEAF9), s2)
    expect(drawn.y).toBeCloseTo(after[LEAF9].y, 0)
  })

  it('keeps the view still when a card is dragged left of every other', async () => {
    const s0 = await settled(app)
    const still = await rectOf(app, CHILD3)
    const moving = centre(await rectOf(app, CHILD4))
    const before = await storedPlaces(app, SESSION)
    // far enough left that the atom's x becomes negative
    const target = { x: moving.x - (before[CHILD4].x + 50) * s0.zoom, y: moving.y }
    expect(target.x).toBeGreaterThan(s0.box.left)
    await dragBy(app, moving, target)
    const s1 = await eventually(async () => {
      const v = await settled(app)
      return v.origin.x !== s0.origin.x ? v : null
    }, 10_000, 'the new origin')
    const after = await storedPlaces(app, SESSION)
    expect(after[CHILD4].x).toBeLessThan(0)
    expect(s1.origin.x).toBeCloseTo(800 - after[CHILD4].x, 6)
    const r = await rectOf(app, CHILD3)
    expect(r.left).toBeCloseTo(still.left, 0)
    expect(r.top).toBeCloseTo(still.top, 0)
  })

  it('pans by dragging empty canvas', async () => {
    const s0 = await settled(app)
    const p = await emptyPoint(app)
    await dragBy(app, p, { x: p.x - 120, y: p.y - 70 })
    const s1 = await settled(app)
    expect(s1.scrollLeft - s0.scrollLeft).toBeCloseTo(120, 0)
    expect(s1.scrollTop - s0.scrollTop).toBeCloseTo(70, 0)
    expect(s1.zoom).toBe(s0.zoom)
  })

  it('focuses one branch in head mode, with the breadcrumb bar above it, and leaves it by ↩', async () => {
    const c = centre(await rectOf(app, CHILD5))
    await click(app, c.x, c.y)
    await eventually(() => popupOpen(app), 10_000, 'the popup')
    const head = await app.execute<Rect>(`const r = document.querySelector('.atom-card--open [data-action="head"]').getBoundingClientRect()
      return { left: r.left, top: r.top, width: r.width, height: r.height }`)
    await click(app, centre(head).x, centre(head).y)
    await eventually(async () => (await renderedIds(app)).sort().join() === [CHILD5, LEAF9].sort().join(), 10_000, 'the head branch')
    const bar = await app.execute<string>(`return document.querySelector('[data-testid="head-bar"]').textContent`)
    expect(bar).toContain('Welcome to Kavri')
    // centred on the head: horizontally in the middle, 60 px below the top edge
    const s = await settled(app)
    const r = await rectOf(app, CHILD5)
    expect(Math.abs(r.left + 130 * s.zoom - (s.box.left + s.client.width / 2))).toBeLessThanOrEqual(1)
    expect(Math.abs(r.top - (s.box.top + 60))).toBeLessThanOrEqual(1)
    await saveScreenshot(app, 'map-head-mode')

    const exit = await app.execute<Rect>(`const r = document.querySelector('[data-testid="head-exit"]').getBoundingClientRect()
      return { left: r.left, top: r.top, width: r.width, height: r.height }`)
    await click(app, centre(exit).x, centre(exit).y)
    await eventually(async () => (await renderedIds(app)).length > 2, 10_000, 'the whole map again')
    expect(await app.execute('return document.querySelector(\'[data-testid="head-bar"]\')')).toBeNull()
  })

  it('shows the same map after a restart', async () => {
    const stored = await storedPlaces(app, SESSION)
    const profile = app.profile
    await app.close()
    app = await launch({ profile })
    await app.waitFor('[data-started="true"]')
    await eventually(async () => (await renderedIds(app)).length === WELCOME.length, 15_000, 'the welcome cards')
    const s = await settled(app)
    expect(await storedPlaces(app, SESSION)).toEqual(stored)
    for (const id of WELCOME) {
      const at = drawnAt(await rectOf(app, id), s)
      expect(at.x).toBeCloseTo(stored[id].x, 0)
      expect(at.y).toBeCloseTo(stored[id].y, 0)
    }
    await saveScreenshot(app, 'map-restarted')
  })
})

describe('laying out the children of an expanded atom', () => {
  let app: App
  const SID = 'restack-session'
  const TOPIC = '6b8e1f0a-6c1d-4d8e-9a51-0d4c2f6b7e01'
  const LATER = '6b8e1f0a-6c1d-4d8e-9a51-0d4c2f6b7e02'
  const RAW = [
    '# Topic',
    '',
    '## First part',
    'A paragraph about the first part, long enough to wrap over a couple of lines inside the card.',
    '',
    '## Second part',
    'Short.',
    '',
    '## Third part',
    'Another paragraph, also long enough to take more than a single line of the card preview.',
  ].join('\n')

  beforeAll(async () => {
    const first = await launch()
    await first.waitFor('[data-started="true"]')
    await seedSession(first, { id: SID, title: 'Restack', parserMode: 'ai' }, [
      { id: TOPIC, title: 'Topic', body: '', parent_id: null, raw_content: RAW, children_parsed: false, x: 100, y: 100 },
      { id: LATER, title: 'A later root', body: '', parent_id: null, raw_content: '', children_parsed: true, x: 100, y: 300 },
    ])
    const profile = first.profile
    await first.close()
    app = await launch({ profile })
    await app.waitFor('[data-started="true"]')
    await eventually(async () => (await renderedIds(app)).includes(TOPIC), 15_000, 'the seeded session')
  })
  afterAll(async () => {
    await app?.close()
  })

  it('spaces the new children by their drawn heights plus 15, pushes the later root down, and undoes and redoes in one step', async () => {
    const expand = await app.execute<Rect>(`const r = document.querySelector('.canvas-card[data-atom-id="${TOPIC}"] .atom-card__expand').getBoundingClientRect()
      return { left: r.left, top: r.top, width: r.width, height: r.height }`)
    await click(app, centre(expand).x, centre(expand).y)
    // Children appear, then the restack moves them (a second write of their places).
    const children = async () =>
      app.invoke<{ id: string; x: number; y: number }[]>('plugin:sql|select', {
        db: 'sqlite:kavri.db',
        query: 'SELECT id, x, y FROM atoms WHERE parent_id = $1 ORDER BY y',
        values: [TOPIC],
      })
    const heights = async (ids: string[]) =>
      app.execute<number[]>(
        `return arguments[0].map((id) => document.querySelector('.canvas-card[data-atom-id="' + id + '"]').offsetHeight)`,
        ids,
      )
    const laidOut = await eventually(async () => {
      const kids = await children()
      if (kids.length !== 3) return null
      const h = await heights(kids.map((k) => k.id))
      const ok = kids.every((k, i) => k.x === 100 && k.y === (i === 0 ? 230 : kids[i - 1].y + h[i - 1] + 15))
      return ok ? { kids, h } : null
    }, 15_000, 'the restacked column')
    await saveScreenshot(app, 'map-restacked')
    const { kids, h } = laidOut
    const bottom = kids[2].y + h[2] + 15
    const later = (await storedPlaces(app, SID))[LATER]
    expect(later).toEqual({ x: 100, y: 300 + Math.max(0, bottom - 300) })

    // One "+" is one undo step: the first Ctrl+Z takes the children off the
    // map and out of the database and puts the later root back.
    await ctrlKey(app, 'z')
    await eventually(async () => (await children()).length === 0, 10_000, 'the expansion undone')
    expect((await storedPlaces(app, SID))[LATER]).toEqual({ x: 100, y: 300 })
    await eventually(async () => (await renderedIds(app)).every((id) => !kids.some((k) => k.id === id)), 10_000, 'the children gone from screen')
    // One redo brings the laid-out column back.
    await ctrlKey(app, 'y')
    await eventually(async () => {
      const now = await children()
      return now.length === 3 && now.map((k) => k.y).join() === kids.map((k) => k.y).join()
    }, 10_000, 'the column laid out again')
    expect((await storedPlaces(app, SID))[LATER]).toEqual(later)
  })
})
