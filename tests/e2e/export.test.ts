// The export commands through the real program: argument errors, and the refusal of
// a path the save dialog never returned (nothing is written there).
import { existsSync, mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, launch } from './harness'

describe('export commands', () => {
  let app: App
  const dir = mkdtempSync(join(tmpdir(), 'kavri-export-e2e-'))
  beforeAll(async () => {
    app = await launch()
  })
  afterAll(async () => {
    await app?.close()
  })

  it('rejects missing or mistyped arguments with the argument error text', async () => {
    const cases: [string, Record<string, unknown>, string][] = [
      ['export_pdf', {}, 'invalid args `markdown` for command `export_pdf`: command export_pdf missing required key markdown'],
      ['export_pdf', { markdown: '# a' }, 'invalid args `path` for command `export_pdf`: command export_pdf missing required key path'],
      ['export_docx', { markdown: 1, path: 'x' }, 'invalid args `markdown` for command `export_docx`: invalid type: integer `1`, expected a string'],
      ['export_docx', { markdown: '# a' }, 'invalid args `path` for command `export_docx`: command export_docx missing required key path'],
    ]
    for (const [command, args, text] of cases) {
      expect(await app.rejection(command, args)).toBe(text)
    }
  })

  it('refuses a path that no save dialog returned, and writes nothing', async () => {
    for (const [command, name] of [['export_pdf', 'a.pdf'], ['export_docx', 'a.docx']]) {
      const path = join(dir, name)
      expect(await app.rejection(command, { markdown: '# Title\n\nbody', path })).toBe(
        'cannot create file: the path was not chosen in the save dialog',
      )
      expect(existsSync(path)).toBe(false)
    }
  })
})
