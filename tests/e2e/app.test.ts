// The application as the user meets it, in the real window: first start, help,
// settings with keys in the keyring, theme, touch layout, and pages from the
// browser extension posted to the real bridge.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch, repoRoot } from './harness'
import {
  bridgeReady,
  click,
  clickText,
  dbRows,
  exists,
  KEY,
  openHistoryPanel,
  postPage,
  press,
  saveScreenshot,
  storeValue,
  textOf,
  typeInto,
} from './appHelpers'
import { type FakeModelServer, openaiTextReply, startFakeServer } from '../fakes/modelServer'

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
    // The guide's map is on screen.
    await eventually(
      () => app.execute<boolean>("return [...document.querySelectorAll('.atom-card__title')].some((e) => e.textContent === 'Welcome to Kavri')"),
      15_000,
      'the welcome card',
    )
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

  it("shows the host's own version in the settings dialog, the one package.json gives", async () => {
    const version = await app.invoke<string>('plugin:app|version')
    const pkg = JSON.parse(readFileSync(join(repoRoot, 'package.json'), 'utf8')) as { version: string }
    expect(version).toBe(pkg.version)
    await click(app, '[aria-label="Settings"]')
    const about = (await textOf(app, '.settings-modal__about')) ?? ''
    expect(about.replace(/\s+/g, ' ').trim()).toMatch(new RegExp(`^Kavri v${version.replace(/\./g, '\\.')} · `))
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
    // The touch mark enlarges the touch targets; the root element keeps its own layout.
    const rootLayout = 'const s = getComputedStyle(document.documentElement); return [s.display, s.paddingTop, s.paddingLeft]'
    expect(await app.execute<string[]>(rootLayout)).toEqual(['block', '0px', '0px'])
    expect(await storeValue(app, 'settings', '[s.anthropicKey, s.tokenBudget, s.forceTouch]')).toEqual([
      'sk-ant-e2e-secret',
      30000,
      true,
    ])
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

describe('pages from the browser extension', () => {
  let app: App
  let local: FakeModelServer
  beforeAll(async () => {
    local = await startFakeServer({ format: 'ollama', port: 11434, host: 'localhost' })
    app = await launch()
    await started(app)
    await bridgeReady()
  })
  afterAll(async () => {
    await app?.close()
    await local?.close()
  })

  const activeSession = () =>
    storeValue<{ id: string; title: string; origin: string; url: string | null; parserMode: string } | null>(
      app,
      'sessions',
      's.activeSession',
    )
  const storedTitles = async (sessionId: string) =>
    (await dbRows<{ title: string }>(app, 'SELECT title FROM atoms WHERE session_id = $1 ORDER BY timestamp, title', [sessionId])).map(
      (r) => r.title,
    )

  it('opens the import dialog for a posted page and imports it by its structure', async () => {
    const longTitle = 'Field notes on atoms & maps — ' + 'a very long page title '.repeat(4)
    const status = await postPage({
      html: '<html><body><h1>Field notes</h1><h2>Atoms</h2><p>small parts</p><h2>Maps</h2><p>how they join</p></body></html>',
      source_url: 'https://example.org/notes',
      source_title: longTitle,
    })
    expect(status).toBe(200)
    await app.waitFor('[data-import-open="true"]')
    expect(await textOf(app, '.import-dialog__title')).toBe('How to import this page?')
    expect(await textOf(app, '.import-dialog__page')).toBe(longTitle)
    await saveScreenshot(app, 'import-dialog')

    // A click on the dark overlay does not close it.
    await app.execute("document.querySelector('.import-overlay').click()")
    expect(await exists(app, '.import-dialog')).toBe(true)

    await click(app, '[data-mode="syntactic"]')
    await app.waitFor('[data-import-open="false"]')
    const session = await eventually(async () => {
      const s = await activeSession()
      return s && s.origin === 'extension' ? s : null
    }, 15_000, 'the extension session')
    expect(session).toMatchObject({ title: longTitle.slice(0, 50), url: 'https://example.org/notes', parserMode: 'syntactic' })
    await eventually(async () => (await storedTitles(session.id)).length === 4, 15_000, 'the atoms in the database')
    await app.waitFor('.atom-card')
    await saveScreenshot(app, 'imported-page')

    // The page is one undo step: Ctrl+Z takes it away, Ctrl+Shift+Z and Ctrl+Y bring it back.
    const inMemory = () => storeValue<number>(app, 'atoms', `s.atoms.filter((a) => a.session_id === '${session.id}').length`)
    await eventually(async () => (await storeValue<boolean>(app, 'history', 's.canUndo')) === true, 10_000, 'the undo step')
    await press(app, KEY.Control, 'z')
    await eventually(async () => (await inMemory()) === 0 && (await storedTitles(session.id)).length === 0, 10_000, 'the undo')
    await press(app, KEY.Control, KEY.Shift, 'Z')
    await eventually(async () => (await inMemory()) === 4 && (await storedTitles(session.id)).length === 4, 10_000, 'the redo')
    await press(app, KEY.Control, 'z')
    await eventually(async () => (await inMemory()) === 0, 10_000, 'the second undo')
    await press(app, KEY.Control, 'y')
    await eventually(async () => (await inMemory()) === 4 && (await storedTitles(session.id)).length === 4, 10_000, 'the redo by Ctrl+Y')

    await openHistoryPanel(app)
    await saveScreenshot(app, 'history-panel')
    // A pointer-down outside the panel closes it.
    await click(app, '.app-header__mode')
    await gone(app, '.history-panel')
    expect((await storedTitles(session.id)).sort()).toEqual(['Atoms', 'Field notes', 'Maps', longTitle].sort())
    const stored = await dbRows<{ origin: string }>(app, 'SELECT origin FROM sessions WHERE id = $1', [session.id])
    expect(stored).toEqual([{ origin: 'extension' }])
    expect(await textOf(app, '.app-header__mode')).toBe('mode: syntactic')
    // An extension session with atoms has no input bar.
    expect(await exists(app, '.input-bar')).toBe(false)
    await click(app, '[aria-label="New session"]')
    await app.waitFor('.input-bar')
    expect(await textOf(app, '.app-header__mode')).toBe('mode: AI')
  })

  it('imports a page by its concepts through the local model', async () => {
    await click(app, '[aria-label="Settings"]')
    await clickText(app, '.settings-modal__tab', 'Models')
    await click(app, '#set-parser-provider option[value="ollama"]')
    await click(app, '#set-parser-model option[value="qwen3:4b"]')
    await click(app, '.settings-modal__close')

    local.enqueue(openaiTextReply('```json\n[{"title":"Intro","raw_content":"Hello"},{"title":"Rest","raw_content":"World"}]\n```'))
    // The empty new session is reused for the page.
    const before = (await activeSession())!.id
    expect(await postPage({ html: '<article><h1>Hello</h1><p>World and more</p></article>', source_url: null, source_title: null })).toBe(200)
    await app.waitFor('[data-import-open="true"]')
    expect(await exists(app, '.import-dialog__page')).toBe(false)
    // The box starts from the run's choice, which the syntactic import turned off.
    expect(await app.execute("return document.querySelector('.import-dialog__noise input').checked")).toBe(false)
    await click(app, '.import-dialog__noise input')
    await click(app, '[data-mode="semantic"]')
    const session = await eventually(async () => {
      const s = await activeSession()
      return s && s.origin === 'extension' ? s : null
    }, 15_000, 'the reused session')
    expect(session).toMatchObject({ id: before, title: 'Extracted page', origin: 'extension', url: null, parserMode: 'semantic' })
    await eventually(async () => (await storedTitles(session.id)).length === 3, 20_000, 'the semantic atoms')
    expect(await storedTitles(session.id)).toEqual(expect.arrayContaining(['Intro', 'Rest']))
    expect(local.calls).toHaveLength(1)
    // The ticked box now governs the run.
    expect(await textOf(app, '.app-header__mode')).toBe('mode: semantic · noise')
  })
})
