// The application as the user meets it, in the real window: first start, help,
// settings with keys in the keyring, theme, touch layout, and pages from the
// browser extension posted to the real bridge.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch } from './harness'
import { click, clickText, dbRows, exists, KEY, press, saveScreenshot, storeValue, textOf, typeInto } from './appHelpers'

const attr = (app: App, name: string) =>
  app.execute<string | null>('return document.documentElement.getAttribute(arguments[0])', name)

/** Waits until nothing matches the selector (or what matches is hidden). */
const gone = (app: App, selector: string) =>
  eventually(
    () => app.execute<boolean>("const e = document.querySelector(arguments[0]); return !e || getComputedStyle(e).display === 'none'", selector),
    5_000,
    `${selector} to go`,
  )

async function started(app: App) {
  await app.waitFor('[data-started="true"]', 30_000)
}

describe('first start and the dialogs', () => {
  let app: App
  beforeAll(async () => {
    app = await launch()
    await started(app)
  })
  afterAll(async () => {
    await app?.close()
  })

  it('opens the welcome guide on a fresh profile, in the dark theme', async () => {
    expect(await storeValue(app, 'sessions', 's.activeSessionId')).toBe('guide-welcome')
    const titles = await storeValue<string[]>(app, 'atoms', "s.atoms.filter((a) => a.session_id === 'guide-welcome').map((a) => a.title)")
    expect(titles[0]).toBe('Welcome to Kavri')
    expect(await attr(app, 'data-theme')).toBe('dark')
    expect(await exists(app, '[aria-label="Undo"]')).toBe(false)
    await saveScreenshot(app, 'guide-session')
  })

  it('F1 toggles the help, also from a text field; Escape closes it', async () => {
    await press(app, KEY.F1)
    await app.waitFor('.help-modal')
    expect(await textOf(app, '.help-modal__title')).toBe('Kavri — Help')
    expect(await exists(app, '.help-modal__section--touch')).toBe(false)
    await press(app, KEY.Escape)
    await eventually(async () => !(await exists(app, '.help-modal')), 5_000, 'the help to close')

    await click(app, '[aria-label="Settings"]')
    await click(app, '[data-key="anthropicKey"]')
    await press(app, KEY.F1)
    await app.waitFor('.help-modal')
    await press(app, KEY.F1)
    await eventually(async () => !(await exists(app, '.help-modal')), 5_000, 'the help to close again')
    await click(app, '.settings-modal__close')
    await gone(app, '.settings-overlay')
  })
})

describe('settings, theme and touch across a restart', () => {
  let app: App
  beforeAll(async () => {
    app = await launch()
    await started(app)
  })
  afterAll(async () => {
    await app?.close()
  })

  it('keeps keys in the keyring only, settings and theme in local storage, and brings them back', async () => {
    await click(app, '[aria-label="Settings"]')
    await typeInto(app, '[data-key="anthropicKey"]', 'sk-ant-e2e-secret')
    await typeInto(app, '#set-budget', '30000')
    await click(app, '.settings-modal__save')
    await eventually(() => textOf(app, '.settings-modal__saved'), 10_000, '"Saved"')
    await saveScreenshot(app, 'settings')
    expect(await app.invoke('get_secret', { key: 'anthropicKey' })).toBe('sk-ant-e2e-secret')
    const stored = await app.execute<string>("return localStorage.getItem('kavri_settings')")
    expect(JSON.parse(stored).tokenBudget).toBe(30000)
    expect(stored).not.toContain('sk-ant-e2e-secret')

    await clickText(app, '.settings-modal__tab', 'Layout')
    await clickText(app, '.settings-theme', '☽ Dark')
    expect(await attr(app, 'data-theme')).toBe('light')
    await click(app, '[data-setting="forceTouch"]')
    await eventually(async () => (await attr(app, 'data-touch')) === '', 5_000, 'the touch mark')
    await click(app, '.settings-modal__close')
    await gone(app, '.settings-overlay')
    expect(await exists(app, '[aria-label="Undo"]')).toBe(true)
    await saveScreenshot(app, 'light-theme')

    const profile = app.profile
    await app.close()
    app = await launch({ profile })
    await started(app)
    expect(await attr(app, 'data-theme')).toBe('light')
    expect(await attr(app, 'data-touch')).toBe('')
    expect(await storeValue(app, 'settings', '[s.anthropicKey, s.tokenBudget, s.forceTouch]')).toEqual([
      'sk-ant-e2e-secret',
      30000,
      true,
    ])
    expect(await storeValue(app, 'sessions', 's.tokenBudget')).toBe(30000)
    await click(app, '[aria-label="Settings"]')
    await clickText(app, '.settings-modal__tab', 'Layout')
    expect(await textOf(app, '.settings-theme')).toContain('☀ Light')
    await click(app, '.settings-modal__close')
    await gone(app, '.settings-overlay')
    await press(app, KEY.F1)
    await app.waitFor('.help-modal__section--touch')
    await saveScreenshot(app, 'touch-layout')
    await press(app, KEY.Escape)

    // Emptying the key and saving removes it from the keyring.
    await click(app, '[aria-label="Settings"]')
    await clickText(app, '.settings-modal__tab', 'Models')
    await typeInto(app, '[data-key="anthropicKey"]', '')
    await click(app, '.settings-modal__save')
    await eventually(() => textOf(app, '.settings-modal__saved'), 10_000, '"Saved"')
    expect(await app.invoke('get_secret', { key: 'anthropicKey' })).toBeNull()
    expect(await dbRows(app, "SELECT id FROM sessions WHERE id = 'guide-welcome'")).toHaveLength(1)
  })
})
