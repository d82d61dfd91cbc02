// What a user sees at first look, in the real window: a short page imported by
// its structure opens with its titles readable, without any zoom; the bonds keep
// their theme's colour after a restart and after switching the theme twice; a
// double click on a session's title renames it, a single click opens it; Ctrl+A
// on the map selects nothing, while in a text box it selects the text.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch } from './harness'
import { click, clickText, importAs, openHistoryPanel, saveScreenshot, storeValue, typeInto } from './appHelpers'
import { click as clickAt, ctrlKey, emptyPoint, seedSession, settled, wheel } from './mapHelpers'

const BONDS = '00000000-0000-4000-8000-0000000f1a00'
const bondAtom = (n: number) => `00000000-0000-4000-8000-0000000f1a0${n}`

/** A page of a title and fifteen short sections, each with a few paragraphs. */
const SECTIONS = ['Sources', 'Meanders', 'Floods', 'Deltas', 'Dams', 'Fish', 'Boats', 'Bridges', 'Ferries', 'Mills', 'Locks', 'Banks', 'Islands', 'Rapids', 'Estuaries']
const PAGE = `<html><body><h1>Field guide to rivers</h1>${SECTIONS.map(
  (s) => `<h2>${s}</h2><p>${s} shape the river in many ways.</p><p>More about ${s.toLowerCase()} and the land around them.</p>`,
).join('')}</body></html>`

/** Whether a card's title is shown as text, wholly inside the map's visible area. */
const titleShown = (app: App, title: string) =>
  app.execute<boolean>(
    `const view = document.querySelector('[data-testid="canvas"] .canvas').getBoundingClientRect()
     return [...document.querySelectorAll('.atom-card__title')].some((t) => {
       if (t.textContent.trim() !== arguments[0]) return false
       const r = t.getBoundingClientRect()
       return r.width > 0 && r.left >= view.left && r.top >= view.top && r.right <= view.right && r.bottom <= view.bottom
     })`,
    title,
  )

/**
 * The darkest and the lightest the bonds show on the page's background: each
 * drawn pixel of the bond tiles laid over the background, its least and its
 * greatest colour channel; null when nothing is drawn.
 */
const bondInk = (app: App) =>
  app.execute<{ darkest: number; lightest: number } | null>(`
    const bg = getComputedStyle(document.body).backgroundColor.match(/\\d+/g).map(Number)
    let darkest = 255, lightest = 0, any = false
    for (const c of document.querySelectorAll('[data-testid="canvas-bond-layer"] canvas')) {
      if (c.width === 0 || c.getBoundingClientRect().width === 0) continue
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data
      for (let i = 0; i < d.length; i += 4) {
        const a = d[i + 3] / 255
        if (a < 0.5) continue
        any = true
        const shown = [0, 1, 2].map((k) => d[i + k] * a + bg[k] * (1 - a))
        darkest = Math.min(darkest, ...shown)
        lightest = Math.max(lightest, ...shown)
      }
    }
    return any ? { darkest: Math.round(darkest), lightest: Math.round(lightest) } : null`)

const theme = (app: App) => app.execute<string | null>("return document.documentElement.getAttribute('data-theme')")

async function openSession(app: App, id: string): Promise<void> {
  await openHistoryPanel(app)
  await click(app, `.history-panel__item[data-session-id="${id}"] .history-panel__item-title`)
  await eventually(async () => (await storeValue<string>(app, 'sessions', 's.activeSessionId')) === id, 10_000, `session ${id} open`)
  await eventually(() => app.execute<boolean>("return !document.querySelector('.history-panel')"), 5_000, 'the panel to close')
}

async function switchTheme(app: App): Promise<void> {
  const before = await theme(app)
  await click(app, '[aria-label="Settings"]')
  await clickText(app, '.settings-modal__tab', 'Layout')
  await click(app, '.settings-theme')
  await eventually(async () => (await theme(app)) !== before, 5_000, 'the theme switch')
  await click(app, '.settings-modal__close')
  await eventually(
    () => app.execute<boolean>("const e = document.querySelector('.settings-overlay'); return !e || getComputedStyle(e).display === 'none'"),
    5_000,
    'the settings to close',
  )
}

describe('first look', { timeout: 120_000 }, () => {
  let app: App
  beforeAll(async () => {
    app = await launch()
    await app.waitFor('[data-started="true"]', 30_000)
  })
  afterAll(async () => {
    await app?.close()
  })

  it('opens a short imported page with its titles readable, and keeps them after Fit', async () => {
    await importAs(app, { html: PAGE, source_url: 'https://example.org/rivers', source_title: 'Rivers' }, 'syntactic')
    for (const title of ['Field guide to rivers', ...SECTIONS])
      await eventually(() => titleShown(app, title), 15_000, `the title "${title}" on its card`)
    const s = await settled(app)
    await saveScreenshot(app, 'first-look-imported-page')
    // The page fits the window only below the fit zoom: every card is in view, its title read.
    expect(s.zoom).toBeLessThan(0.6)
    // Zoomed out so far that text cannot be read, the cards are boxes; Fit brings their titles back.
    await wheel(app, s.box.left + s.box.width / 2, s.box.top + s.box.height / 2, 120, 4)
    await eventually(async () => !(await titleShown(app, SECTIONS[0])), 10_000, 'the far view')
    await click(app, '[data-action="fit"]')
    for (const title of ['Field guide to rivers', ...SECTIONS])
      await eventually(() => titleShown(app, title), 15_000, `the title "${title}" after Fit`)
  })

  it('says on the card of a page imported "Semantic" without a key why it found no structure', async () => {
    await importAs(app, { html: PAGE, source_url: 'https://example.org/rivers-again', source_title: 'Rivers again' }, 'semantic')
    const why = await eventually(
      () => app.execute<string | null>("return document.querySelector('.atom-card__failure[data-failure=\"parse\"]')?.textContent.trim() ?? null"),
      15_000,
      'the reason on the card',
    )
    expect(why).toBe('The parser model failed: No Anthropic API key configured. Add it in Settings.')
    await saveScreenshot(app, 'first-look-semantic-without-key')
  })

  it('draws the bonds in the light theme the same after a restart and after two switches, and plainly seen', async () => {
    await seedSession(app, { id: BONDS, title: 'Bonds in the light', parserMode: 'syntactic' }, [
      { id: bondAtom(1), title: 'Parent', body: '', parent_id: null, raw_content: '', children_parsed: true, x: 310, y: 0 },
      { id: bondAtom(2), title: 'Left child', body: '', parent_id: bondAtom(1), raw_content: '', children_parsed: false, x: 0, y: 260 },
      { id: bondAtom(3), title: 'Right child', body: '', parent_id: bondAtom(1), raw_content: '', children_parsed: false, x: 620, y: 260 },
    ])
    await app.execute("localStorage.setItem('kavri-theme', 'light')")
    const profile = app.profile
    await app.close()
    app = await launch({ profile })
    await app.waitFor('[data-started="true"]', 30_000)
    expect(await theme(app)).toBe('light')
    await openSession(app, BONDS)
    await settled(app)
    // Dark enough to be plainly seen on the light background (#f5f5f7), as the dark theme's bonds are on its own.
    const afterRestart = await eventually(async () => {
      const ink = await bondInk(app)
      return ink && ink.darkest < 200 ? ink.darkest : null
    }, 10_000, 'the bonds drawn plainly after the restart')
    await saveScreenshot(app, 'first-look-light-bonds-restart')
    await switchTheme(app)
    expect(await theme(app)).toBe('dark')
    await eventually(async () => ((await bondInk(app))?.lightest ?? 255) < 70, 10_000, 'the bonds in the dark colour')
    await switchTheme(app)
    expect(await theme(app)).toBe('light')
    await eventually(async () => Math.abs(((await bondInk(app))?.darkest ?? 255) - afterRestart) <= 3, 10_000, 'the bonds as after the restart')
    await saveScreenshot(app, 'first-look-light-bonds-switched')
    await switchTheme(app)
  })

  it('renames a session by a double click on its title, with its text selected; a single click opens one', async () => {
    await click(app, '[aria-label="New session"]')
    const active = await storeValue<string>(app, 'sessions', 's.activeSessionId')
    await openHistoryPanel(app)
    const titleAt = () =>
      app.execute<{ x: number; y: number }>(
        `const r = document.querySelector('.history-panel__item[data-session-id="${BONDS}"] .history-panel__item-title').getBoundingClientRect()
         return { x: r.left + 20, y: r.top + r.height / 2 }`,
      )
    const at = await titleAt()
    await clickAt(app, at.x, at.y, 2)
    const input = await eventually(
      () =>
        app.execute<{ value: string; start: number; end: number; focused: boolean } | null>(
          `const i = document.querySelector('.history-panel__item-title-input')
           return i && { value: i.value, start: i.selectionStart, end: i.selectionEnd, focused: document.activeElement === i }`,
        ),
      5_000,
      'the rename input',
    )
    expect(input).toEqual({ value: 'Bonds in the light', start: 0, end: 'Bonds in the light'.length, focused: true })
    // The session was not opened under the double click, and the panel stays.
    expect(await storeValue<string>(app, 'sessions', 's.activeSessionId')).toBe(active)
    expect(await app.execute<boolean>("return !!document.querySelector('.history-panel')")).toBe(true)
    await saveScreenshot(app, 'first-look-rename')
    await typeInto(app, '.history-panel__item-title-input', 'Bonds renamed\uE007')
    await eventually(
      () => app.execute<boolean>(`return document.querySelector('.history-panel__item[data-session-id="${BONDS}"] .history-panel__item-title')?.textContent === 'Bonds renamed'`),
      5_000,
      'the new title',
    )
    // One click on the title opens the session and closes the panel.
    // Away from the double click's spot: the driver's clicks there would count on as a third.
    const again = await titleAt()
    await clickAt(app, again.x + 40, again.y)
    await eventually(async () => (await storeValue<string>(app, 'sessions', 's.activeSessionId')) === BONDS, 5_000, 'the session open')
    await eventually(() => app.execute<boolean>("return !document.querySelector('.history-panel')"), 5_000, 'the panel to close')
  })

  it('selects no page text for Ctrl+A on the map, and the text of a text box for Ctrl+A in it', async () => {
    const p = await emptyPoint(app)
    await clickAt(app, p.x, p.y)
    await app.execute('getSelection().removeAllRanges()')
    await ctrlKey(app, 'a')
    // The driver answers once the key's events were handled, and a select-all is their default action.
    expect(await app.execute<string>('return String(getSelection())')).toBe('')
    await saveScreenshot(app, 'first-look-select-all-map')

    await click(app, '[aria-label="New session"]')
    await click(app, '.input-bar__trigger')
    await typeInto(app, '.input-bar__textarea', 'a question to select')
    await ctrlKey(app, 'a')
    const range = await app.execute<number[]>(
      "const t = document.querySelector('.input-bar__textarea'); return [t.selectionStart, t.selectionEnd]",
    )
    expect(range).toEqual([0, 'a question to select'.length])
  })
})
