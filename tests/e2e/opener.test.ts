// The opener commands through the real program. The profile registers a stand-in desktop
// handler for web and mail addresses and for folders (a desktop file plus mimeapps.list in the
// profile's XDG directories), so what the program hands to the desktop is recorded
// instead of opening a browser or a file manager.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, freshProfile, launch } from './harness'

/** Each launch of the handler appends one line: its argument count, then each argument, '|'-separated. */
function installHandler(dataHome: string, configHome: string, log: string): void {
  const handler = join(dataHome, 'kavri-test-handler.sh')
  writeFileSync(handler, `#!/bin/sh\n{ printf '%s|' "$#" "$@"; printf '\\n'; } >> '${log}'\n`)
  chmodSync(handler, 0o755)
  mkdirSync(join(dataHome, 'applications'), { recursive: true })
  writeFileSync(
    join(dataHome, 'applications', 'kavri-test-handler.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test handler\nExec=${handler} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;inode/directory;\n`,
  )
  writeFileSync(
    join(configHome, 'mimeapps.list'),
    '[Default Applications]\n' +
      'x-scheme-handler/https=kavri-test-handler.desktop\n' +
      'x-scheme-handler/http=kavri-test-handler.desktop\n' +
      'x-scheme-handler/mailto=kavri-test-handler.desktop\n' +
      'inode/directory=kavri-test-handler.desktop\n',
  )
}

describe('opener', () => {
  let app: App
  const dir = mkdtempSync(join(tmpdir(), 'kavri-opener-e2e-'))
  const log = join(dir, 'handler.log')
  const folder = join(dir, 'my notes')
  const picked = join(folder, 'session.kavri.json')
  const calls = (): string[] => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [])

  beforeAll(async () => {
    mkdirSync(folder)
    writeFileSync(picked, '{"version":1}\n')
    const answers = join(dir, 'answers.txt')
    writeFileSync(answers, `${picked}\n`)
    const profile = freshProfile()
    installHandler(profile.env.XDG_DATA_HOME, profile.env.XDG_CONFIG_HOME, log)
    app = await launch({ profile, env: { KAVRI_TEST_DIALOG_ANSWERS: answers } })
  })
  afterAll(async () => {
    await app?.close()
  })

  it('hands an allowed address to the desktop handler exactly as given, and a refused one to nobody', async () => {
    expect(await app.rejection('plugin:opener|open_url', { url: 'file:///etc/passwd' })).toBe(
      'Not allowed to open url file:///etc/passwd',
    )
    const url = 'https://example.org/docs/page?q=a%20b&lang=en#top'
    expect(await app.invoke('plugin:opener|open_url', { url })).toBeNull()
    await eventually(() => calls().length >= 1, 10_000, 'the handler to run')
    expect(calls()).toEqual([`1|${url}|`])
  })

  it('hands a mail link on with its addresses, subject and body only, called or clicked', async () => {
    const before = calls().length
    const mail = 'mailto:x@example.org?attach=/home/u/.ssh/id_rsa&subject=Hi%20there&cc=c@example.org&body=See'
    expect(await app.invoke('plugin:opener|open_url', { url: mail })).toBeNull()
    await eventually(() => calls().length > before, 10_000, 'the handler to run')
    // A link of a captured page, clicked in the window, goes through the page's click handler.
    await app.execute(`
      const a = document.createElement('a')
      a.href = 'mailto:y@example.org?%61ttach=/etc/passwd&Subject=S'
      a.target = '_blank'
      a.textContent = 'mail'
      document.body.appendChild(a)
      a.click()
      a.remove()
    `)
    await eventually(() => calls().length > before + 1, 10_000, 'the handler to run for the click')
    expect(calls().slice(before)).toEqual([
      '1|mailto:x@example.org?subject=Hi%20there&body=See|',
      '1|mailto:y@example.org?subject=S|',
    ])
  })

  it('reveals the folder of a file picked in the open dialog, and no other', async () => {
    const before = calls().length
    const other = join(dir, 'answers.txt')
    expect(await app.rejection('plugin:opener|reveal_item_in_dir', { path: other })).toBe(`Not allowed to open path ${other}`)
    expect(await app.invoke('plugin:dialog|open', { options: {} })).toBe(picked)
    expect(await app.invoke('plugin:opener|reveal_item_in_dir', { path: picked })).toBeNull()
    await eventually(() => calls().length > before, 10_000, 'the handler to run')
    // The desktop hands a local folder to its handler as a plain path: the folder, as one
    // argument despite its space, never the file itself.
    expect(calls().slice(before)).toEqual([`1|${folder}|`])
  })
})
