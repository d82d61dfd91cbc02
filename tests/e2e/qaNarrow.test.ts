// The settings dialog in a narrow window: its two columns shrink with the dialog
// instead of pushing the model lists out of sight.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch } from './harness'
import { click, clickText, saveScreenshot } from './appHelpers'

describe('the settings dialog in a narrow window', () => {
  let app: App
  beforeAll(async () => {
    app = await launch()
    await app.waitFor('[data-started="true"]', 30_000)
  })
  afterAll(async () => {
    await app?.close()
  })

  it.each([700, 900])('keeps every Models field inside the dialog at %i px', async (width) => {
    await app.request('POST', '/window/rect', { width, height: 640 })
    await eventually(async () => (await app.execute<number>('return window.innerWidth')) <= width, 10_000, 'the narrow window')
    await click(app, '[aria-label="Settings"]')
    await clickText(app, '.settings-modal__tab', 'Models')
    const out = await app.execute<{ outside: string[]; fields: number }>(`
      const body = document.querySelector('.settings-modal__body')
      const box = body.getBoundingClientRect()
      const outside = [...body.querySelectorAll('select, input')]
        .filter((e) => { const r = e.getBoundingClientRect(); return r.width > 0 && (r.right > box.right + 1 || r.left < box.left - 1) })
        .map((e) => e.id || e.getAttribute('data-key') || e.tagName)
      return { outside, fields: body.querySelectorAll('select').length }`)
    await saveScreenshot(app, `qa-settings-${width}`)
    await click(app, '.settings-modal__close')
    await eventually(
      () => app.execute<boolean>("const e = document.querySelector('.settings-overlay'); return !e || getComputedStyle(e).display === 'none'"),
      5_000,
      'the dialog to close',
    )
    expect(out).toEqual({ outside: [], fields: 4 })
  })
})
