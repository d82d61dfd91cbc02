// Bonds of the card view lie on tiles under the cards, drawn for the part of
// the map near the view: a long bond whose two cards are both far off screen is
// still drawn where it crosses the view, at the zoom of the moment, and the
// field beside it stays empty.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch } from './harness'
import { saveScreenshot, storeValue } from './appHelpers'
import { renderedIds, seedSession, settled, wheel, type ViewState } from './mapHelpers'

const SID = '00000000-0000-4000-8000-00000000b0d5'
const ROOT = '00000000-0000-4000-8000-0000000000b1'
const FAR_CHILD = '00000000-0000-4000-8000-0000000000b2'
// The bond runs from the root's bottom centre (130, 0 + its height) to the child's top centre (8130, 4000).
const CHILD_AT = { x: 8000, y: 4000 }

/** The most opaque pixel of the bond tiles in a square of `side` screen pixels around a point of the viewport. */
const inkAround = (app: App, x: number, y: number, side = 14) =>
  app.execute<number>(
    `const [x, y, side] = arguments
     let most = 0
     for (const c of document.querySelectorAll('[data-testid="canvas-bond-layer"] canvas')) {
       const r = c.getBoundingClientRect()
       if (r.width === 0 || x + side / 2 < r.left || x - side / 2 > r.right || y + side / 2 < r.top || y - side / 2 > r.bottom) continue
       const kx = c.width / r.width, ky = c.height / r.height
       const left = Math.max(0, Math.floor((x - side / 2 - r.left) * kx)), top = Math.max(0, Math.floor((y - side / 2 - r.top) * ky))
       const w = Math.min(c.width - left, Math.ceil(side * kx)), h = Math.min(c.height - top, Math.ceil(side * ky))
       if (w <= 0 || h <= 0) continue
       const d = c.getContext('2d').getImageData(left, top, w, h).data
       for (let i = 3; i < d.length; i += 4) most = Math.max(most, d[i])
     }
     return most`,
    x,
    y,
    side,
  )

/** The point of the viewport where the bond passes at a fraction t of its length, for a view. */
function onBond(s: ViewState, t: number, rootHeight: number) {
  const x = 130 + (CHILD_AT.x + 130 - 130) * t
  const y = rootHeight + (CHILD_AT.y - rootHeight) * t
  return {
    x: s.box.left + (x + s.origin.x) * s.zoom - s.scrollLeft,
    y: s.box.top + (y + s.origin.y) * s.zoom - s.scrollTop,
  }
}

describe('the bond layer', () => {
  let app: App
  let rootHeight = 50

  beforeAll(async () => {
    const first = await launch()
    await first.waitFor('[data-started="true"]')
    await seedSession(first, { id: SID, title: 'Long bond', parserMode: 'ai' }, [
      { id: ROOT, title: 'Far root', body: '', parent_id: null, raw_content: '', children_parsed: true, x: 0, y: 0 },
      { id: FAR_CHILD, title: 'Far child', body: '', parent_id: ROOT, raw_content: '', children_parsed: true, ...CHILD_AT },
    ])
    const profile = first.profile
    await first.close()
    app = await launch({ profile })
    await app.waitFor('[data-started="true"]')
    await eventually(() => storeValue<boolean>(app, 'sessions', `s.activeSessionId === '${SID}'`), 15_000, 'the seeded session')
    // Opening fits both cards, so far out that the map is drawn as boxes: zoom in to the
    // card view (where bonds lie on tiles) and look at the root to measure its card.
    const fitted = await settled(app)
    const centre = { x: fitted.box.left + fitted.box.width / 2, y: fitted.box.top + fitted.box.height / 2 }
    await wheel(app, centre.x, centre.y, -120, Math.ceil((0.8 - fitted.zoom) / 0.08))
    const near = await settled(app)
    await app.execute(
      `const el = document.querySelector('[data-testid="canvas"] .canvas')
       el.scrollLeft = arguments[0] * arguments[2] - 48
       el.scrollTop = arguments[1] * arguments[2] - 48`,
      near.origin.x,
      near.origin.y,
      near.zoom,
    )
    await eventually(async () => (await renderedIds(app)).includes(ROOT), 15_000, 'the root card')
    rootHeight = await app.execute<number>(`return document.querySelector('.canvas-card[data-atom-id="${ROOT}"]').offsetHeight`)
    // Look at the middle of the bond, far from both cards.
    const s = await settled(app)
    await app.execute(
      `const el = document.querySelector('[data-testid="canvas"] .canvas')
       el.scrollLeft = (4130 + arguments[0]) * arguments[2] - el.clientWidth / 2
       el.scrollTop = (arguments[3] / 2 + 2000 + arguments[1]) * arguments[2] - el.clientHeight / 2`,
      s.origin.x,
      s.origin.y,
      s.zoom,
      rootHeight,
    )
    await settled(app)
  })
  afterAll(async () => {
    await app?.close()
  })

  it('draws a long bond where it crosses the view, with both its cards off screen, and nothing beside it', async () => {
    const s = await settled(app)
    expect(await renderedIds(app)).toEqual([])
    const mid = onBond(s, 0.5, rootHeight)
    await eventually(async () => (await inkAround(app, mid.x, mid.y)) > 0, 10_000, 'the bond drawn in the middle of the view')
    // 80 screen pixels straight above the line: empty field.
    expect(await inkAround(app, mid.x, mid.y - 80)).toBe(0)
    await saveScreenshot(app, 'qa-long-bond')
  })

  it('draws it again for the new zoom once the wheel rests', async () => {
    const before = await settled(app)
    const p = { x: before.box.left + before.box.width / 2, y: before.box.top + before.box.height / 2 }
    await wheel(app, p.x, p.y, -120, 3)
    const s = await settled(app)
    expect(s.zoom).toBeCloseTo(before.zoom + 0.24, 10)
    for (const t of [0.45, 0.5, 0.55]) {
      const q = onBond(s, t, rootHeight)
      await eventually(async () => (await inkAround(app, q.x, q.y)) > 0, 10_000, `the bond at ${t} of its length`)
      expect(await inkAround(app, q.x, q.y - 60)).toBe(0)
    }
  })
})
