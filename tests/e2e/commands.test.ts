// Application commands, permissions, secrets and the core services, through the real window.
import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch } from './harness'

describe('commands and facilities', () => {
  let app: App
  beforeAll(async () => {
    app = await launch()
  })
  afterAll(async () => {
    await app?.close()
  })

  it('answers get_platform with the platform the build runs on', async () => {
    expect(await app.invoke('get_platform', { ignored: 1 })).toBe('linux')
  })

  it('keeps a secret in the real keyring: set, get, replace, delete', async () => {
    const account = `e2e-${Date.now()}`
    expect(await app.invoke('get_secret', { key: account })).toBeNull()
    await app.invoke('set_secret', { key: account, value: 'sk-first ✓ 𝄞' })
    expect(await app.invoke('get_secret', { key: account })).toBe('sk-first ✓ 𝄞')
    await app.invoke('set_secret', { key: account, value: 'second' })
    expect(await app.invoke('get_secret', { key: account })).toBe('second')
    expect(await app.invoke('delete_secret', { key: account })).toBeNull()
    expect(await app.invoke('delete_secret', { key: account })).toBeNull()
    expect(await app.invoke('get_secret', { key: account })).toBeNull()
    // The secret never reaches the program's output.
    expect(app.output).not.toContain('sk-first')
  })

  it('rejects bad arguments with the dispatcher texts', async () => {
    expect(await app.rejection('set_secret', { key: 'k', value: 5 })).toBe(
      'invalid args `value` for command `set_secret`: invalid type: integer `5`, expected a string',
    )
    expect(await app.rejection('set_secret', { value: 'v' })).toBe(
      'invalid args `key` for command `set_secret`: command set_secret missing required key key',
    )
    expect(await app.rejection('export_docx', { markdown: '# x' })).toBe(
      'invalid args `path` for command `export_docx`: command export_docx missing required key path',
    )
  })

  it.each([
    ['plugin:dialog|message', { message: 'hi' }],
    ['plugin:window|set_title', { title: 'x' }],
    ['plugin:opener|open_path', { path: '/tmp' }],
  ])('refuses %s by the permission table', async (command, args) => {
    expect(await app.rejection(command, args)).toBe(`Command ${command} not allowed by ACL`)
  })

  it('answers the core app services', async () => {
    expect(await app.invoke('plugin:app|name')).toBe('Kavri')
    expect(await app.invoke('plugin:app|version')).toBe('1.0.7')
    expect(await app.invoke('plugin:app|identifier')).toBe('com.kavri.app')
  })

  it('delivers an emitted event to a page listener', async () => {
    const got = await app.execute(`
      const ch = window.__KAVRI_IPC__
      const seen = new Promise((resolve) => {
        const id = ch.addListener('kavri://e2e', (payload) => { ch.removeListener(id); resolve(payload) })
      })
      await ch.invoke('plugin:event|listen', { event: 'kavri://e2e', target: { kind: 'Any' }, handler: 1 })
      await ch.invoke('plugin:event|emit', { event: 'kavri://e2e', payload: { a: [1, 'two'] } })
      return await seen`)
    expect(got).toEqual({ a: [1, 'two'] })
  })

  it('refuses a text file that no dialog returned', async () => {
    expect(await app.rejection('plugin:fs|read_text_file', { path: '/etc/hostname' })).toBe(
      'forbidden path: /etc/hostname',
    )
    expect(await app.rejection('plugin:fs|write_text_file', { path: '/tmp/kavri-e2e.txt', contents: 'x' })).toBe(
      'forbidden path: /tmp/kavri-e2e.txt',
    )
    expect(existsSync('/tmp/kavri-e2e.txt')).toBe(false)
  })

  it('refuses to open a URL outside the opener scope', async () => {
    for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'ftp://example.org/']) {
      expect(await app.rejection('plugin:opener|open_url', { url })).toBe(`Not allowed to open url ${url}`)
    }
  })

  it('opens kavri.db in the per-user configuration directory and runs statements', async () => {
    const db = await app.invoke<string>('plugin:sql|load', { db: 'sqlite:kavri.db' })
    await eventually(() => existsSync(join(app.profile.configDir, 'kavri.db')), 5000, 'kavri.db')
    await app.invoke('plugin:sql|execute', { db, query: 'CREATE TABLE IF NOT EXISTS e2e (a INTEGER, b TEXT)', values: [] })
    const done = await app.invoke<{ rowsAffected: number }>('plugin:sql|execute', {
      db,
      query: 'INSERT INTO e2e (b, a) VALUES ($2, $1)',
      values: [7, 'seven'],
    })
    expect(done.rowsAffected).toBe(1)
    expect(await app.invoke('plugin:sql|select', { db, query: 'SELECT a, b FROM e2e', values: [] })).toEqual([
      { a: 7, b: 'seven' },
    ])
    const err = await app.rejection('plugin:sql|execute', { db, query: 'SELEC nonsense', values: [] })
    expect(String(err)).toContain('syntax error')
  })

  it('answers a call whose text holds half of an emoji, storing the replacement character', async () => {
    const db = await app.invoke<string>('plugin:sql|load', { db: 'sqlite:kavri.db' })
    await app.invoke('plugin:sql|execute', { db, query: 'CREATE TABLE IF NOT EXISTS cut (t TEXT)', values: [] })
    // A title cut after 60 UTF-16 units can end in the first half of a surrogate pair.
    // The text is made in the page: the WebDriver transport must not be what repairs it.
    const stored = await app.execute(
      `return await window.__KAVRI_IPC__.invoke('plugin:sql|execute',
        { db: arguments[0], query: 'INSERT INTO cut (t) VALUES ($1)', values: ['Ideas \\u{1F600}'.slice(0, 7)] })`,
      db,
    )
    expect(stored).toMatchObject({ rowsAffected: 1 })
    expect(await app.invoke('plugin:sql|select', { db, query: 'SELECT t FROM cut', values: [] })).toEqual([
      { t: 'Ideas \ufffd' },
    ])
  })
})
