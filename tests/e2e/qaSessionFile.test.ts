// A file that is not a Kavri session, picked in the sessions panel's import: the
// panel says why, shows the file's text as nothing but text, and stores nothing.
import { mkdtempSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch } from './harness'
import { click, dbRows, exists, openHistoryPanel, saveScreenshot, textOf } from './appHelpers'

describe('importing a file that is not a session', () => {
  let app: App
  const dir = mkdtempSync(join(tmpdir(), 'kavri-qa-file-'))
  beforeAll(async () => {
    const junk = join(dir, 'notes.kavri.json')
    writeFileSync(junk, 'hello <b>not a session</b>')
    writeFileSync(join(dir, 'answers.txt'), `${junk}\ncancel\n`)
    app = await launch({ env: { KAVRI_TEST_DIALOG_ANSWERS: join(dir, 'answers.txt') } })
    await app.waitFor('[data-started="true"]', 30_000)
  })
  afterAll(async () => {
    await app?.close()
  })

  it('says why in the panel and stores nothing; a cancelled pick clears the message', async () => {
    const before = await dbRows(app, 'SELECT id FROM sessions')
    await openHistoryPanel(app)
    await click(app, '[aria-label="Import session"]')
    await app.waitFor('.history-panel__error')
    expect(await textOf(app, '.history-panel__error')).toBe('Import failed: Invalid Kavri file: not valid JSON')
    expect(await exists(app, '.history-panel__error b')).toBe(false)
    expect(await exists(app, '.history-panel')).toBe(true)
    expect(await dbRows(app, 'SELECT id FROM sessions')).toEqual(before)
    await saveScreenshot(app, 'qa-import-not-a-session')

    await click(app, '[aria-label="Import session"]')
    await eventually(async () => !(await exists(app, '.history-panel__error')), 10_000, 'the message to go')
    expect(await exists(app, '.history-panel')).toBe(true)
  })
})
