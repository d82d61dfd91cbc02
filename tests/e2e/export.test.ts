// The export commands through the real program: argument errors, the refusal of a
// path the save dialog never returned (nothing is written there), and both documents
// written to paths picked through the save dialog (answers queued by the test build).
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, freshProfile, launch } from './harness'

describe('export commands', () => {
  let app: App
  const dir = mkdtempSync(join(tmpdir(), 'kavri-export-e2e-'))
  const pdfPath = join(dir, 'picked.pdf')
  const docxPath = join(dir, 'picked.docx')
  beforeAll(async () => {
    const answers = join(dir, 'answers.txt')
    writeFileSync(answers, `${pdfPath}\n${docxPath}\n`)
    app = await launch({ env: { KAVRI_TEST_DIALOG_ANSWERS: answers } })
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

  it('writes a PDF and a DOCX to paths picked in the save dialog', async () => {
    // A fenced code block's lines keep their marks: they are no heading and no bullet.
    const markdown =
      '```sh\n# not a heading\n- not a bullet\n```\n\n# Kavri export test\n\nFirst paragraph with **bold** text.\n\n- a bullet point\n1. a numbered item\n'
    expect(await app.invoke('plugin:dialog|save', { options: { defaultPath: 'picked.pdf' } })).toBe(pdfPath)
    expect(await app.invoke('export_pdf', { markdown, path: pdfPath })).toBeNull()
    const text = execFileSync('pdftotext', [pdfPath, '-']).toString()
    expect(text).toContain('Kavri export test')
    expect(text).toContain('First paragraph with bold text.')
    expect(text).toContain('sh # not a heading - not a bullet')
    expect(execFileSync('pdfinfo', [pdfPath]).toString()).toMatch(/Title:\s+Kavri export/)

    expect(await app.invoke('plugin:dialog|save', { options: { defaultPath: 'picked.docx' } })).toBe(docxPath)
    expect(await app.invoke('export_docx', { markdown, path: docxPath })).toBeNull()
    const paragraphs = execFileSync('/usr/bin/python3', [
      '-c',
      'import docx,sys; print("\\n".join(p.text for p in docx.Document(sys.argv[1]).paragraphs))',
      docxPath,
    ]).toString()
    expect(paragraphs).toContain('Kavri export test')
    expect(paragraphs).toContain('a bullet point')
    expect(paragraphs.split('\n')).toContain('sh # not a heading - not a bullet ')
  })
})

describe('the save dialog', () => {
  let app: App
  const profile = freshProfile()
  const home = profile.env.HOME
  const documents = join(home, 'Papers')
  const elsewhere = join(home, 'elsewhere')
  beforeAll(async () => {
    mkdirSync(documents)
    mkdirSync(elsewhere)
    writeFileSync(join(profile.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Papers"\n')
    // "accept": the user presses Save at once, taking the folder and the name the dialog offers.
    const answers = join(profile.dir, 'answers.txt')
    writeFileSync(answers, `accept\n${join(elsewhere, 'mine.pdf')}\naccept\n`)
    app = await launch({ profile, env: { KAVRI_TEST_DIALOG_ANSWERS: answers } })
  })
  afterAll(async () => {
    await app?.close()
  })

  it('opens in the documents folder, then in the folder last used in the run', async () => {
    const first = join(documents, 'notes.pdf')
    expect(await app.invoke('plugin:dialog|save', { options: { defaultPath: 'notes.pdf' } })).toBe(first)
    expect(await app.invoke('export_pdf', { markdown: '# Notes', path: first })).toBeNull()
    expect(existsSync(first)).toBe(true)
    expect(await app.invoke('plugin:dialog|save', { options: { defaultPath: 'other.pdf' } })).toBe(join(elsewhere, 'mine.pdf'))
    expect(await app.invoke('plugin:dialog|save', { options: { defaultPath: 'again.docx' } })).toBe(join(elsewhere, 'again.docx'))
  })
})
