// A new user's first question fails (no local server), in a session that
// exists only on screen; what the user does next is stored with that session,
// and the screen and the database never come apart.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch, restartPage } from './harness'
import { click, clickText, dbRows, openHistoryPanel, saveScreenshot, storeValue, typeInto } from './appHelpers'
import { click as clickAt, ctrlKey, settled } from './mapHelpers'
import { type FakeModelServer, openaiTextReply, startFakeServer } from '../fakes/modelServer'

const ENTER = '\uE007'

async function ask(app: App, question: string): Promise<void> {
  await click(app, '.input-bar__trigger')
  await typeInto(app, '.input-bar__textarea', question + ENTER)
}

type Row = { id: string; session_id: string; title: string; body: string }

/** The atoms the screen holds (error atoms are never stored) and the rows stored, in one order. */
async function screenAndDatabase(app: App): Promise<{ shown: Row[]; stored: Row[] }> {
  const shown = await storeValue<Row[]>(
    app,
    'atoms',
    's.atoms.filter((a) => !a.error).map((a) => ({ id: a.id, session_id: a.session_id, title: a.title, body: a.body }))',
  )
  const stored = await dbRows<Row>(app, 'SELECT id, session_id, title, body FROM atoms ORDER BY id')
  const order = (a: Row, b: Row) => a.id.localeCompare(b.id)
  return { shown: shown.sort(order), stored: stored.sort(order) }
}

/** Waits until the page has no write under way, then compares screen and database. */
async function expectScreenStored(app: App, what: string): Promise<void> {
  await eventually(() => app.execute<boolean>("return document.querySelector('.app').dataset.dbBusy === 'false'"), 10_000, `writes ended ${what}`)
  const { shown, stored } = await screenAndDatabase(app)
  expect(stored, what).toEqual(shown)
}

describe('a first question that fails, then the rest of a first visit', { timeout: 120_000 }, () => {
  let app: App
  let local: FakeModelServer | null = null

  beforeAll(async () => {
    app = await launch()
    await app.waitFor('[data-started="true"]', 30_000)
    await restartPage(app, { defaultModel: 'ollama', ollamaChatModel: 'fake-chat' })
  })
  afterEach(async (ctx) => {
    if (ctx.task.result?.state === 'fail') await saveScreenshot(app, `qa-unsaved-failed-${ctx.task.name.slice(0, 24).replace(/\W+/g, '-')}`)
  })
  afterAll(async () => {
    await app?.close()
    await local?.close()
  })

  it('stores the session with what is kept in it, and keeps screen and database together through an undo', async () => {
    // Every session deleted, so the first question makes its own.
    await openHistoryPanel(app)
    for (let i = 0; i < 20 && (await app.execute<boolean>("return !!document.querySelector('.history-panel__item')")); i++) {
      await click(app, '.history-panel__item [aria-label="Delete session"]')
    }
    await app.waitFor('.history-panel__empty')
    const p = await app.execute<{ x: number; y: number }>(
      "const r = document.querySelector('.app-header').getBoundingClientRect(); return { x: r.right - 220, y: r.top + r.height / 2 }",
    )
    await clickAt(app, p.x, p.y)
    await eventually(() => app.execute<boolean>("return !document.querySelector('.history-panel')"), 5_000, 'the panel to close')
    expect(await dbRows(app, 'SELECT id FROM sessions')).toEqual([])

    // No server: the question fails and leaves its session on screen only.
    await ask(app, 'Why does the build stop at the linker?')
    await eventually(
      async () => (await storeValue<number>(app, 'atoms', 's.atoms.filter((a) => a.error).length')) === 1,
      20_000,
      'the error atom',
    )
    const sessionId = await storeValue<string>(app, 'sessions', 's.activeSessionId')
    expect(await dbRows(app, 'SELECT id FROM sessions')).toEqual([])

    // The analysis keep writes into that session.
    local = await startFakeServer({ format: 'ollama', port: 11434, host: 'localhost' })
    local.enqueue(openaiTextReply('The linker needs the library path.'))
    await click(app, '.canvas-controls [data-action="analyze"]')
    await typeInto(app, '.session-modal--analyze .session-modal__question', 'What went wrong?')
    await click(app, '.session-modal--analyze .session-modal__primary')
    await eventually(
      () => app.execute<boolean>("return (document.querySelector('.session-modal--analyze .session-modal__reply')?.textContent ?? '').includes('library path')"),
      20_000,
      'the analysis answer',
    )
    await clickText(app, '.session-modal--analyze .session-modal__secondary', 'Set to Independent Atom')
    await eventually(
      () => app.execute<boolean>("const e = document.querySelector('.session-modal--analyze'); return !e || e.getClientRects().length === 0"),
      5_000,
      'the dialog to close',
    )
    await expectScreenStored(app, 'after the keep')
    expect(await dbRows(app, 'SELECT id FROM sessions')).toEqual([{ id: sessionId }])
    expect((await screenAndDatabase(app)).stored.map((r) => r.title)).toEqual(['What went wrong?'])
    await settled(app)
    await saveScreenshot(app, 'qa-unsaved-kept-in-first-session')
    expect(await app.execute<boolean>("return !document.querySelector('.app__banner--unsaved')")).toBe(true)

    // Another session: an answer, then undo.
    await click(app, '[aria-label="New session"]')
    local.enqueue(openaiTextReply('Link order matters.\n\n## Order\nLibraries after objects.\n\n## Paths\nSet the library path.'))
    await ask(app, 'Does link order matter?')
    const answerAtoms = () =>
      storeValue<number>(app, 'atoms', "s.atoms.filter((a) => ['Intro', 'Paths'].includes(a.title) && !a.error).length")
    await eventually(async () => (await answerAtoms()) === 2, 20_000, 'the answer')
    await expectScreenStored(app, 'after the answer')
    await ctrlKey(app, 'z')
    await eventually(async () => (await answerAtoms()) === 0, 10_000, 'the answer undone')
    await expectScreenStored(app, 'after the undo')
    await ctrlKey(app, 'z', true)
    await eventually(async () => (await answerAtoms()) === 2, 10_000, 'the answer redone')
    await expectScreenStored(app, 'after the redo')
  })

  it('says above the map what is not saved yet while a failed write is being retried', async () => {
    await storeValue(app, 'saveStatus', "(s.failed('map'), s.failed('links'), null)")
    const text = await eventually(
      () => app.execute<string | null>("return document.querySelector('.app__banner--unsaved')?.textContent ?? null"),
      5_000,
      'the notice',
    )
    expect(text).toBe('Not saved yet: changes to the map and Skia links and their notes. Kavri keeps trying to save them.')
    await saveScreenshot(app, 'qa-unsaved-notice')
    await storeValue(app, 'saveStatus', "(s.stored('map'), s.stored('links'), null)")
    await eventually(() => app.execute<boolean>("return !document.querySelector('.app__banner--unsaved')"), 5_000, 'the notice gone')
  })
})
