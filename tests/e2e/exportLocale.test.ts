// Both exports from the real window while the program runs under a comma-decimal locale
// (German). GTK takes the locale from the environment; the files must not change with it.
// The locale is built for the test with localedef (Debian's locales package) into a
// scratch folder and reached through LOCPATH, so the machine need not have it installed.
import { execFileSync } from 'node:child_process'
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, launch } from './harness'

const LOCALE = 'de_DE.UTF-8'

describe('exports under a comma-decimal locale', () => {
  let app: App
  const dir = mkdtempSync(join(tmpdir(), 'kavri-export-locale-'))
  const locales = join(dir, 'locales')
  const pdfPath = join(dir, 'Überblick.pdf')
  const docxPath = join(dir, 'Überblick.docx')
  const localeEnv = { LOCPATH: locales, LANG: LOCALE, LC_ALL: LOCALE }

  beforeAll(async () => {
    mkdirSync(locales)
    execFileSync('localedef', ['-i', 'de_DE', '-f', 'UTF-8', join(locales, LOCALE)])
    // The locale really has a decimal comma for a program started with this environment.
    const point = execFileSync(
      '/usr/bin/python3',
      ['-c', 'import locale; locale.setlocale(locale.LC_ALL, ""); print(locale.localeconv()["decimal_point"])'],
      { env: { ...process.env, ...localeEnv } },
    )
      .toString()
      .trim()
    expect(point).toBe(',')
    const answers = join(dir, 'answers.txt')
    writeFileSync(answers, `${pdfPath}\n${docxPath}\n`)
    app = await launch({ env: { ...localeEnv, KAVRI_TEST_DIALOG_ANSWERS: answers } })
  }, 120_000)
  afterAll(async () => {
    await app?.close()
  })

  const paragraphs = ['Erster Absatz mit etwas Text über 1,5 Millionen Einträge.', 'Zweiter Absatz.']
  const items = ['Punkt eins', 'Punkt zwei']
  const markdown = `# Café Überblick\n\n${paragraphs.join('\n\n')}\n\n${items.map((i) => `- ${i}`).join('\n')}\n`

  it('writes a PDF that qpdf accepts and whose text reads back', async () => {
    expect(await app.invoke('plugin:dialog|save', { options: { defaultPath: 'Überblick.pdf' } })).toBe(pdfPath)
    expect(await app.invoke('export_pdf', { markdown, path: pdfPath })).toBeNull()
    // qpdf exits non-zero on a damaged file (warnings included).
    expect(execFileSync('qpdf', ['--check', pdfPath]).toString()).toContain('No syntax or stream encoding errors')
    const text = execFileSync('pdftotext', [pdfPath, '-']).toString()
    expect(text).toContain('Café Überblick')
    for (const p of paragraphs) expect(text).toContain(p)
    for (const i of items) expect(text).toContain(i)
    expect(execFileSync('pdfinfo', [pdfPath]).toString()).toMatch(/Page size:\s+595\.\d+ x 841\.\d+ pts \(A4\)/)
  })

  it('writes a DOCX that python-docx reads', async () => {
    expect(await app.invoke('plugin:dialog|save', { options: { defaultPath: 'Überblick.docx' } })).toBe(docxPath)
    expect(await app.invoke('export_docx', { markdown, path: docxPath })).toBeNull()
    const read = execFileSync('/usr/bin/python3', [
      '-c',
      'import docx,sys; print("\\n".join(p.text for p in docx.Document(sys.argv[1]).paragraphs))',
      docxPath,
    ]).toString()
    const lines = read.split('\n').filter((l) => l !== '')
    expect(lines).toEqual(['Café Überblick', ...paragraphs, ...items.map((i) => `• ${i}`)])
  })
})
