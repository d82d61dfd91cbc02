// Dialogs open up files for the text-file facility; the page's alert and confirm go
// through the dialog facility; HTTP is held to its scope. Dialog answers are queued
// through the test builds' answer file, so no dialog blocks the run.
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, launch } from './harness'

describe('dialogs, files and HTTP', () => {
  let app: App
  const dir = mkdtempSync(join(tmpdir(), 'kavri-dialog-'))
  const saved = join(dir, 'session.kavri.json')
  const existing = join(dir, 'existing.txt')
  beforeAll(async () => {
    writeFileSync(existing, 'old text ✓')
    const answers = join(dir, 'answers.txt')
    writeFileSync(answers, [saved, existing, 'cancel'].join('\n') + '\n')
    app = await launch({ env: { KAVRI_TEST_DIALOG_ANSWERS: answers } })
  })
  afterAll(async () => {
    await app?.close()
  })

  it('writes and reads back a file picked in the save dialog', async () => {
    const path = await app.invoke('plugin:dialog|save', {
      options: { defaultPath: 'session.kavri.json', filters: [{ name: 'Kavri Session', extensions: ['json'] }] },
    })
    expect(path).toBe(saved)
    await app.invoke('plugin:fs|write_text_file', { path: saved, contents: '{"version":1}\n' })
    expect(readFileSync(saved, 'utf8')).toBe('{"version":1}\n')
    expect(await app.invoke('plugin:fs|read_text_file', { path: saved })).toBe('{"version":1}\n')
  })

  it('reads a file picked in the open dialog, and nothing after a cancel', async () => {
    expect(await app.invoke('plugin:dialog|open', { options: {} })).toBe(existing)
    expect(await app.invoke('plugin:fs|read_text_file', { path: existing })).toBe('old text ✓')
    expect(await app.invoke('plugin:dialog|open', { options: {} })).toBeNull()
    const other = join(dir, 'answers.txt')
    expect(await app.rejection('plugin:fs|read_text_file', { path: other })).toBe(`forbidden path: ${other}`)
  })

  it('routes the page confirm and alert to the dialog facility, where the permission table refuses them', async () => {
    // The page is granted only the open and save dialogs; its alert and confirm reach the
    // facility's message and confirm commands and are refused like any ungranted command.
    const outcome = await app.execute(`
      const out = []
      for (const f of [() => window.confirm('Delete?'), () => window.alert('Saved')]) {
        try { out.push(['resolved', await f()]) } catch (e) { out.push(['rejected', String(e)]) }
      }
      return out`)
    // alert answers nothing, so its refusal stays inside the replacement.
    expect(outcome).toEqual([
      ['rejected', 'Command plugin:dialog|confirm not allowed by ACL'],
      ['resolved', null],
    ])
  })

  it('refuses HTTP requests outside the scope before connecting', async () => {
    for (const url of ['https://example.org/', 'http://kavri.app/', 'https://kavri.app.evil.example/', 'https://user@kavri.app/']) {
      expect(await app.rejection('plugin:http|fetch', { request: { method: 'GET', url, headers: [] } })).toBe(
        `url not allowed on the configured scope: ${url}`,
      )
    }
  })
})
