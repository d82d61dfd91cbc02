// The input bar, the analysis and export dialogs and the sessions panel in the real
// window, against a fake local model server on localhost:11434. Save and open
// dialogs take their answers from a queue file the test appends to.
import { execFileSync } from 'node:child_process'
import { appendFileSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { type App, launch, restartPage } from './harness'
import { FakeModelServer, openaiTextReply, startFakeServer } from '../fakes/modelServer'
import { ANALYZE_PROMPT, CHAT_PROMPT, EXPORT_PROMPT } from '../../frontend/parsing/chatPrompts'
import { click, ELEMENT, ENTER, eventually, labelled, query, screenshot, textOf, type } from './panelsHelpers'

type Sent = { model: string; messages: { role: string; content: string }[] }

describe('input bar, session dialogs and sessions panel in the real window', { timeout: 180_000 }, () => {
  let app: App
  let local: FakeModelServer
  const dir = mkdtempSync(join(tmpdir(), 'kavri-panels-e2e-'))
  const answers = join(dir, 'answers.txt')
  const question = 'How do trams work in a city?'
  let sessionId = ''

  const sent = (i: number) => local.calls[i].body as Sent
  const queueDialogAnswer = (line: string) => appendFileSync(answers, `${line}\n`)
  const sessionAtoms = (id: string) =>
    query<{ title: string; parent_id: string | null }>(app, 'SELECT title, parent_id FROM atoms WHERE session_id = $1 ORDER BY timestamp, title', [id])

  /** A press of the mouse at the middle of an element, as WebDriver pointer actions. */
  const pressOn = (element: string) => [
    { type: 'pointerMove', x: 0, y: 0, origin: { [ELEMENT]: element } },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerUp', button: 0 },
  ]
  const pointer = async (actions: object[]) => {
    await app.request('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] })
    await app.request('DELETE', '/actions')
  }

  beforeAll(async () => {
    local = await startFakeServer({ format: 'ollama', port: 11434, host: 'localhost' })
    writeFileSync(answers, '')
    app = await launch({ env: { KAVRI_TEST_DIALOG_ANSWERS: answers } })
    await app.waitFor('[data-started="true"]', 60_000)
    // The run's chat provider comes from the settings at start-up.
    await restartPage(app, { defaultModel: 'ollama', ollamaChatModel: 'fake-chat' })
  })

  afterEach(async (ctx) => {
    if (ctx.task.result?.state === 'fail') await screenshot(app, `panels-failed-${ctx.task.name.slice(0, 20).replace(/\W+/g, '-')}`)
  })

  afterAll(async () => {
    await app?.close()
    await local?.close()
  })

  it('a question asked through the input bar becomes atoms of a new session', async () => {
    await click(app, labelled('button', 'New session'))
    local.enqueue(openaiTextReply('## Rails\nSteel tracks in the street.\n\n## Power\nOverhead wires feed the motors.'))
    await click(app, '.input-bar__trigger')
    await type(app, '.input-bar__textarea', question)
    await type(app, '.input-bar__textarea', ENTER)

    const rows = await eventually(
      () => query<{ id: string; title: string; subtitle: string | null; parser_mode: string }>(app, 'SELECT id, title, subtitle, parser_mode FROM sessions WHERE title = $1', [question]),
      (r) => r.length === 1 && r[0].subtitle !== null,
      'the asked session to be stored',
    )
    sessionId = rows[0].id
    expect(rows[0].parser_mode).toBe('ai')
    const atoms = await eventually(() => sessionAtoms(sessionId), (a) => a.length === 3, 'the atoms to be stored')
    const root = atoms.find((a) => a.parent_id === null)!
    expect(rows[0].subtitle).toBe(root.title)
    expect(atoms.filter((a) => a.parent_id !== null).map((a) => a.title).sort()).toEqual(['Power', 'Rails'])
    expect(sent(0).model).toBe('fake-chat')
    expect(sent(0).messages).toEqual([
      { role: 'system', content: CHAT_PROMPT },
      { role: 'user', content: question },
    ])
    await eventually(() => textOf(app, '.input-bar__trigger'), (t) => t === 'Write or paste.', 'the bar to be idle')
    await screenshot(app, 'panels-after-question')
  })

  it('an analysis answer is shown and kept as a new root atom', async () => {
    local.enqueue(openaiTextReply('Trams run on rails and draw power from overhead wires.'))
    await click(app, labelled('button', 'Analyze this session with AI'))
    await type(app, '.session-modal__question', 'What powers them?')
    expect(await textOf(app, '.session-modal__count')).toMatch(/^3 atoms · ~\d+ tokens$/)
    await type(app, '.session-modal__question', ENTER)
    await eventually(() => textOf(app, '.session-modal__reply'), (t) => t.startsWith('Trams run on rails'), 'the analysis answer')
    const request = sent(1)
    expect(request.messages[0]).toEqual({ role: 'system', content: ANALYZE_PROMPT })
    expect(request.messages[1].content).toContain('[ATOM: Rails]\n')
    expect(request.messages[1].content).toContain('[ATOM: Power]\n')
    expect(request.messages[1].content.endsWith('\n\nDomanda: What powers them?')).toBe(true)
    await screenshot(app, 'panels-analysis')
    await click(app, '.session-modal__actions button:nth-child(1)')
    await eventually(() => textOf(app, '.session-modal__actions button:nth-child(1)'), (t) => t === 'Copied ✓', 'the copy to be confirmed', 10_000)

    const keep = await app.waitFor('.session-modal__actions button:nth-child(2)')
    await app.request('POST', `/element/${keep}/click`, {})
    const atoms = await eventually(() => sessionAtoms(sessionId), (a) => a.length === 4, 'the kept answer to be stored')
    expect(atoms.filter((a) => a.title === 'What powers them?' && a.parent_id === null)).toHaveLength(1)
  })

  it('exports a synthesis of the session as PDF and as DOCX through the save dialog', async () => {
    const markdown = '# Trams in the city\n\nTrams run on steel rails.\n\n## Power\n\nOverhead wires feed the motors.'
    const pdf = join(dir, 'trams.pdf')
    const docx = join(dir, 'trams.docx')
    local.enqueue(openaiTextReply(markdown), openaiTextReply(markdown))

    await click(app, labelled('button', 'Export this session as a document'))
    await click(app, '.export-modal__format:nth-child(2)')
    queueDialogAnswer(pdf)
    await click(app, '.session-modal--export .session-modal__primary')
    await eventually(() => textOf(app, '.export-modal__status'), (t) => t === 'Document saved.', 'the PDF to be saved')
    expect(sent(2).messages[0]).toEqual({ role: 'system', content: EXPORT_PROMPT })
    const pdfText = execFileSync('pdftotext', [pdf, '-']).toString()
    expect(pdfText).toContain('Trams in the city')
    expect(pdfText).toContain('Overhead wires feed the motors.')

    await click(app, '.export-modal__format:nth-child(1)')
    queueDialogAnswer(docx)
    await click(app, '.session-modal--export .session-modal__primary')
    await eventually(() => existsSync(docx), (ok) => ok, 'the DOCX file')
    await eventually(() => textOf(app, '.export-modal__status'), (t) => t === 'Document saved.', 'the DOCX to be saved')
    const paragraphs = execFileSync('/usr/bin/python3', [
      '-c',
      'import docx,sys; print("\\n".join(p.text for p in docx.Document(sys.argv[1]).paragraphs))',
      docx,
    ]).toString()
    expect(paragraphs).toContain('Trams in the city')
    expect(paragraphs).toContain('Trams run on steel rails.')
    await screenshot(app, 'panels-export')
    await click(app, '.session-modal--export .session-modal__close')
  })

  it('a click on the toggle while the panel slides out opens it again with the active session shown', async () => {
    await click(app, '.app__history-toggle')
    await app.waitFor(`.history-panel:not(.history-panel-slide-enter-active) .history-panel__item--active[data-session-id="${sessionId}"]`)
    // One pointer sequence: a press on the header closes the panel, and the click on
    // the toggle comes while the panel still slides over it.
    const header = await app.waitFor('.app-header')
    const toggle = await app.waitFor('.app__history-toggle')
    await pointer([...pressOn(header), ...pressOn(toggle)])
    await app.waitFor(`.history-panel:not(.history-panel-slide-leave-active) .history-panel__item--active[data-session-id="${sessionId}"]`)
    expect(await app.execute<number>(`return document.querySelectorAll('.history-panel').length`)).toBe(1)

    // Closed again, the next test starts without the panel.
    await pointer(pressOn(header))
    await eventually(() => app.execute<boolean>(`return document.querySelector('.history-panel') === null`), (gone) => gone, 'the panel to close')
  })

  it('exports the session to a file from the sessions panel and imports it as a new session', async () => {
    const file = join(dir, 'trams.kavri.json')
    await click(app, '.app__history-toggle')
    await app.waitFor(`.history-panel [data-session-id="${sessionId}"]`)
    queueDialogAnswer(file)
    await click(app, `[data-session-id="${sessionId}"] button[aria-label="Export session"]`)
    const written = await eventually(
      () => (existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null),
      (v) => v !== null,
      'the session file',
    )
    expect(written.version).toBe(1)
    expect(written.session).toMatchObject({ id: sessionId, title: question })
    expect(written.atoms).toHaveLength(4)

    queueDialogAnswer(file)
    await click(app, '.history-panel__import')
    const copies = await eventually(
      () => query<{ id: string; pinned: number }>(app, 'SELECT id, pinned FROM sessions WHERE title = $1 AND id <> $2', [question, sessionId]),
      (r) => r.length === 1,
      'the imported session',
    )
    const imported = await eventually(() => sessionAtoms(copies[0].id), (a) => a.length === 4, 'the imported atoms')
    expect(imported.map((a) => a.title).sort()).toEqual((await sessionAtoms(sessionId)).map((a) => a.title).sort())
    expect(copies[0].pinned).toBe(0)
    // The panel closes after the import (it is gone, or sliding out); opened again, the copy is the active entry.
    await eventually(
      () => app.execute<boolean>(`const p = document.querySelector('.history-panel'); return p === null || p.classList.contains('history-panel-slide-leave-active')`),
      (closed) => closed,
      'the panel to close',
    )
    await click(app, '.app__history-toggle')
    await app.waitFor(`.history-panel:not(.history-panel-slide-leave-active) .history-panel__item--active[data-session-id="${copies[0].id}"]`)
    await click(app, `[data-session-id="${copies[0].id}"] button[aria-label="Session info"]`)
    await app.waitFor('.history-panel__meta-overlay:not(.history-panel-fade-enter-active)')
    expect(await textOf(app, '.history-panel__meta-popup')).toContain('Origin')
    await screenshot(app, 'panels-history')
  })
})
