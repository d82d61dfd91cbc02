// Zooming out far draws the map as boxes on the far layer; zooming back in must
// leave nothing of them behind the cards (the layer was scrolled and scaled when
// it was last drawn).
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch } from './harness'
import { saveScreenshot } from './appHelpers'
import { settled, wheel } from './mapHelpers'

/** How many pixels of the far layer are not fully transparent. */
const paintedPixels = (app: App) =>
  app.execute<number>(`const c = document.querySelector('[data-testid="canvas-far"]')
    if (!c || c.width === 0 || c.height === 0) return 0
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data
    let n = 0
    for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) n++
    return n`)
const far = (app: App) => app.execute<string>(`return document.querySelector('[data-testid="canvas"] .canvas').dataset.far`)

describe('the far layer', () => {
  let app: App
  beforeAll(async () => {
    app = await launch()
    await app.waitFor('[data-started="true"]', 30_000)
    await eventually(() => app.execute<boolean>("return document.querySelectorAll('.atom-card').length > 0"), 15_000, 'the welcome cards')
  })
  afterAll(async () => {
    await app?.close()
  })

  it.each([
    ['at the middle of the view', 0.5, 0.5],
    ['near a corner, so the view scrolls while zooming', 0.15, 0.85],
  ])('is empty again after zooming out and back in %s', async (_where, fx, fy) => {
    const s0 = await settled(app)
    const p = { x: s0.box.left + s0.box.width * fx, y: s0.box.top + s0.box.height * fy }
    await wheel(app, p.x, p.y, 120, 25)
    await settled(app)
    expect(await far(app)).toBe('true')
    await eventually(async () => (await paintedPixels(app)) > 0, 10_000, 'boxes on the far layer')
    await wheel(app, p.x, p.y, -120, 14)
    const s1 = await settled(app)
    expect(s1.zoom).toBeGreaterThan(0.8)
    expect(await far(app)).toBe('false')
    await eventually(async () => (await paintedPixels(app)) === 0, 10_000, 'an empty far layer')
    await saveScreenshot(app, 'qa-far-layer-cleared')
  })
})
