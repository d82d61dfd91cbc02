// The browser-extension bridge end to end: a real Manifest V3 extension in headless
// Chromium fetches the token from the running program and posts a page, and the page in
// the program's window receives it as "kavri://extract".
import { type ChildProcess, spawn } from 'node:child_process'
import { createServer, type Server } from 'node:net'
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { BRIDGE, bridgePortTaken, bridgeReady } from './appHelpers'
import { type App, eventually, fetchWithin, launch, repoRoot } from './harness'

const extensionDir = join(repoRoot, 'tests/extension')

interface Page {
  html: string
  source_url: string | null
  source_title: string | null
}

/** Starts headless Chromium with one unpacked extension; its own process group, ended by stop(). */
function startChromium(extension: string): { proc: ChildProcess; log: () => string; stop: () => void } {
  const profile = mkdtempSync(join(tmpdir(), 'kavri-chromium-'))
  const proc = spawn(
    'chromium',
    [
      '--headless=new',
      '--no-sandbox',
      `--load-extension=${extension}`,
      `--disable-extensions-except=${extension}`,
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--enable-logging=stderr',
      `--user-data-dir=${profile}`,
      'about:blank',
    ],
    { detached: true, stdio: ['ignore', 'pipe', 'pipe'] },
  )
  let log = ''
  proc.stdout!.on('data', (d) => (log += d))
  proc.stderr!.on('data', (d) => (log += d))
  return {
    proc,
    log: () => log,
    stop: () => {
      try {
        process.kill(-proc.pid!, 'SIGKILL')
      } catch {
        // already gone
      }
      rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })
    },
  }
}

/** A copy of the test extension without host permissions: its POST then needs the CORS preflight. */
function extensionWithoutHostPermissions(): string {
  const dir = mkdtempSync(join(tmpdir(), 'kavri-extension-'))
  cpSync(extensionDir, dir, { recursive: true })
  const manifest = JSON.parse(readFileSync(join(dir, 'manifest.json'), 'utf8'))
  delete manifest.host_permissions
  writeFileSync(join(dir, 'manifest.json'), JSON.stringify(manifest, null, 2))
  return dir
}

describe('browser-extension bridge', () => {
  let app: App
  beforeAll(async () => {
    // A program from an earlier test may still be letting go of the port.
    await eventually(async () => !(await bridgePortTaken()), 10_000, 'port 11420 to be free (is another program using it?)')
    app = await launch()
    // The setup step returns before the server listens.
    await bridgeReady()
    // Collect every delivered page in the window.
    await app.execute(`
      const ch = window.__KAVRI_IPC__
      window.__bridgePages = []
      const id = ch.addListener('kavri://extract', (payload) => window.__bridgePages.push(payload))
      await ch.invoke('plugin:event|listen', { event: 'kavri://extract', target: { kind: 'Any' }, handler: id })`)
  })
  afterAll(async () => {
    await app?.close()
  })

  const pages = () => app.execute<Page[]>('return window.__bridgePages')

  it('hands out the token kept in the keyring, to no web page', async () => {
    const stored = await app.invoke<string>('get_secret', { key: 'extension_token' })
    expect(stored).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    const plain = await fetchWithin(`${BRIDGE}/token`, 'the token')
    expect(await plain.text()).toBe(stored)
    expect(plain.headers.get('access-control-allow-origin')).toBeNull()
    const fromPage = await fetchWithin(`${BRIDGE}/token`, 'the answer to a web page', { headers: { origin: 'https://evil.example' } })
    expect(fromPage.headers.get('access-control-allow-origin')).toBeNull()
    // The program's output never shows it.
    expect(app.output).not.toContain(stored)
  })

  it.each([
    ['with host permissions', () => extensionDir, 'host-permission'],
    ['through the CORS preflight', extensionWithoutHostPermissions, 'cors'],
  ])('delivers a page from the extension %s', async (_name, dir, via) => {
    const before = (await pages()).length
    const extension = dir()
    const chromium = startChromium(extension)
    try {
      await eventually(async () => (await pages()).length > before, 20_000, 'the page in the window').catch((e) => {
        throw new Error(`${e.message}\nChromium said:\n${chromium.log().slice(-4000)}`)
      })
      const got = (await pages()).slice(before)
      expect(got).toEqual([
        {
          html: '<html><head><title>Field notes</title></head><body><h1>Field notes</h1><p>Atoms & "maps" — ünïcode ✓</p></body></html>',
          source_url: `https://example.org/notes?via=${via}`,
          source_title: 'token 200 36',
        },
      ])
      await eventually(() => chromium.log().includes('/extract answered 200'), 5_000, "the extension's report")
    } finally {
      chromium.stop()
      if (extension !== extensionDir) rmSync(extension, { recursive: true, force: true })
    }
  })

  it('refuses a page with the wrong token and delivers nothing', async () => {
    const before = (await pages()).length
    const r = await fetchWithin(`${BRIDGE}/extract`, 'the refusal of a wrong token', {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: 'Bearer not-the-token' },
      body: JSON.stringify({ html: 'x' }),
    })
    expect(r.status).toBe(401)
    // A page with the right token, sent after it, is delivered after anything the refused one could have caused.
    const token = await app.invoke<string>('get_secret', { key: 'extension_token' })
    const later = { html: '<p>after the refusal</p>', source_url: null, source_title: 'later' }
    const ok = await fetchWithin(`${BRIDGE}/extract`, 'the answer to a page with the right token', {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
      body: JSON.stringify(later),
    })
    expect(ok.status).toBe(200)
    await eventually(async () => (await pages()).length > before, 10_000, 'the later page')
    expect((await pages()).slice(before)).toEqual([later])
  })

  it('never writes the token or an authorization header to its output', async () => {
    // Runs after the extension's pages and the wrong token: every request so far carried one.
    const stored = await app.invoke<string>('get_secret', { key: 'extension_token' })
    expect(app.output).not.toContain(stored)
    expect(app.output).not.toContain('not-the-token')
    expect(app.output.toLowerCase()).not.toContain('authorization')
  })
})

describe('browser-extension bridge with its port taken', () => {
  let app: App | undefined
  let holder: Server
  beforeAll(async () => {
    holder = createServer((socket) => socket.destroy())
    // A program from an earlier test may still be letting go of the port.
    await eventually(
      () =>
        new Promise<boolean>((res) => {
          holder.once('error', () => res(false))
          holder.listen(11420, '127.0.0.1', () => res(true))
        }),
      10_000,
      'port 11420 to be free',
    )
    app = await launch()
  })
  afterAll(async () => {
    await app?.close()
    await new Promise((res) => holder.close(res))
  })

  it('writes one line to standard error and the rest of the program runs on', async () => {
    await eventually(() => app!.output.includes('[kavri] failed to bind port 11420: '), 10_000, 'the bind line')
    const lines = app!.output.split('\n').filter((l) => l.includes('[kavri] failed to bind port 11420: '))
    expect(lines).toEqual(['[kavri] failed to bind port 11420: Address already in use'])
    expect(await app!.invoke('get_platform')).toBe('linux')
  })
})
