// A new user picks the local model server as the provider in the settings dialog
// and asks at once, without restarting: the question, the analysis and the export
// all go to the provider just chosen.
import { mkdtempSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { execFileSync } from 'node:child_process'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch } from './harness'
import { click, clickText, dbRows, saveScreenshot, storeValue, textOf, typeInto } from './appHelpers'
import { type FakeModelServer, openaiTextReply, startFakeServer } from '../fakes/modelServer'

/** Waits until nothing matches the selector (or what matches is hidden). */
const hidden = (app: App, selector: string) =>
  eventually(
    () => app.execute<boolean>('const e = document.querySelector(arguments[0]); return !e || e.getClientRects().length === 0', selector),
    5_000,
    `${selector} to be hidden`,
  )

describe('the provider chosen in the settings dialog', () => {
  let app: App
  let local: FakeModelServer
  const dir = mkdtempSync(join(tmpdir(), 'kavri-qa-provider-'))
  const pdf = join(dir, 'synthesis.pdf')

  beforeAll(async () => {
    writeFileSync(join(dir, 'answers.txt'), `${pdf}\n`)
    local = await startFakeServer({ format: 'ollama', port: 11434, host: 'localhost' })
    app = await launch({ env: { KAVRI_TEST_DIALOG_ANSWERS: join(dir, 'answers.txt') } })
    await app.waitFor('[data-started="true"]', 30_000)
  })
  afterAll(async () => {
    await app?.close()
    await local?.close()
  })

  it('answers the next question, without a restart', async () => {
    await click(app, '[aria-label="New session"]')
    await click(app, '[aria-label="Settings"]')
    await clickText(app, '.settings-modal__tab', 'Models')
    await click(app, '#set-provider option[value="ollama"]')
    await click(app, '.settings-modal__save')
    await eventually(() => textOf(app, '.settings-modal__saved'), 10_000, '"Saved"')
    await click(app, '.settings-modal__close')
    await hidden(app, '.settings-overlay')

    local.enqueue(openaiTextReply('## Roots\nThey drink.\n\n## Leaves\nThey breathe.'))
    await click(app, '.input-bar__trigger')
    await typeInto(app, '.input-bar__textarea', 'How do plants live?')
    await click(app, '.input-bar__send')
    const sessionId = await storeValue<string>(app, 'sessions', 's.activeSessionId')
    const stored = await eventually(async () => {
      const rows = await dbRows<{ title: string; parent_id: string | null }>(app, 'SELECT title, parent_id FROM atoms WHERE session_id = $1', [sessionId])
      return rows.length === 3 ? rows : null
    }, 20_000, 'the answer stored as atoms')
    expect(stored!.filter((r) => r.parent_id !== null).map((r) => r.title).sort()).toEqual(['Leaves', 'Roots'])
    expect(local.calls).toHaveLength(1)
    const body = local.calls[0].body as { model: string; messages: { role: string; content: string }[] }
    expect(body.model).toBe(await storeValue<string>(app, 'settings', 's.ollamaChatModel'))
    expect(body.messages.at(-1)).toEqual({ role: 'user', content: 'How do plants live?' })
    // No error atom next to the answer.
    expect(await storeValue<string[]>(app, 'atoms', `s.atoms.filter((a) => a.session_id === '${sessionId}').map((a) => a.title)`)).not.toContain('Error')
    await saveScreenshot(app, 'qa-provider-answer')
  })

  it('answers the analysis and writes the export', async () => {
    local.enqueue(openaiTextReply('Plants need roots and leaves.'))
    await click(app, '.canvas-controls [data-action="analyze"]')
    expect(await textOf(app, '.session-modal--analyze .session-modal__provider')).toBe('Ollama (local)')
    await typeInto(app, '.session-modal--analyze .session-modal__question', 'What matters most?')
    await click(app, '.session-modal--analyze .session-modal__primary')
    await eventually(
      async () => (await textOf(app, '.session-modal--analyze .session-modal__reply'))?.includes('Plants need roots and leaves.'),
      20_000,
      'the analysis answer',
    )
    await click(app, '.session-modal--analyze .session-modal__close')
    await hidden(app, '.session-modal--analyze')

    local.enqueue(openaiTextReply('# Plants\n\nRoots drink and leaves breathe.'))
    await click(app, '.canvas-controls [data-action="export"]')
    await clickText(app, '.export-modal__format-name', 'PDF')
    await click(app, '.session-modal--export .session-modal__primary')
    await eventually(() => textOf(app, '.export-modal__status--saved'), 20_000, '"Document saved."')
    expect(local.calls).toHaveLength(3)
    expect(execFileSync('pdftotext', [pdf, '-']).toString()).toContain('Roots drink and leaves breathe.')
  })
})
