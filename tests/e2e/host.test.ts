// The window, the command channel and the page policy, through the real program.
import { createHash } from 'node:crypto'
import { readFileSync, readdirSync } from 'node:fs'
import { type AddressInfo } from 'node:net'
import { createServer } from 'node:http'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, freshProfile, launch, repoRoot } from './harness'
import { acceleratedRendering } from './webProcess'

const dist = join(repoRoot, 'frontend/dist')

/** A tiny web site on loopback that records the paths it was asked for. */
async function loopbackSite(): Promise<{ url: string; requests: string[]; close: () => Promise<void> }> {
  const requests: string[] = []
  const server = createServer((req, res) => {
    requests.push(req.url ?? '')
    res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>elsewhere</title><p>elsewhere</p>')
  })
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r))
  const { port } = server.address() as AddressInfo
  return {
    url: `http://127.0.0.1:${port}/elsewhere`,
    requests,
    close: () => new Promise<void>((r) => server.close(() => r())),
  }
}

/**
 * Posts a get_platform call with the given key straight to the host from the current
 * browsing context; what became of it is kept in that context's window.__posted.
 */
const postCall = (app: App, withKey: string) =>
  app.execute(
    `window.__posted = 'pending'
    window.webkit.messageHandlers.kavri.postMessage(JSON.stringify({ key: arguments[0], cmd: 'get_platform', args: {} }))
      .then((a) => { window.__posted = 'answered ' + a }, (e) => { window.__posted = 'answered ' + e })`,
    withKey,
  )
const posted = (app: App) => app.execute<string>('return window.__posted')
/** The lines of the program's log that say `what`. */
const logLines = (app: App, what: string) => app.output.split('\n').filter((l) => l.includes(what))
const KEY_DROPPED = 'dropped a command call whose channel key does not match'
const OUTSIDE_DROPPED = "dropped a command call from outside the app's page"
/**
 * The host takes script messages one at a time, in order: once a later get_platform
 * call of the page's own channel is answered, every earlier message has been dealt
 * with. A dropped call is logged as it is dealt with and its reply is kept, never sent;
 * one still pending then was not answered.
 */
const laterCallAnswered = (app: App) => app.execute(`await window.__KAVRI_IPC__.invoke('get_platform')`)

describe('host', () => {
  let app: App
  beforeAll(async () => {
    app = await launch()
  })
  afterAll(async () => {
    await app?.close()
  })

  it('opens the window "Kavri" at 1280 x 860 with the root component mounted', async () => {
    expect(await app.title()).toBe('Kavri')
    await app.waitFor('[data-mounted="true"]')
    const rect = await app.windowRect()
    expect([rect.width, rect.height]).toEqual([1280, 860])
    expect(await app.execute('return [location.origin, isSecureContext]')).toEqual(['app://localhost', true])
  })

  it('rejects an unknown command with the exact text', async () => {
    expect(await app.rejection('no_such_command')).toBe('Command no_such_command not found')
    expect(await app.rejection('GET_PLATFORM')).toBe('Command GET_PLATFORM not found')
    expect(await app.rejection('plugin:nothing|here')).toBe('Command plugin:nothing|here not found')
  })

  it('never answers a call that carries another key, and logs no key', async () => {
    const before = logLines(app, KEY_DROPPED).length
    await postCall(app, 'AAAAAAAAAAAAAAAAAAAA')
    await eventually(() => logLines(app, KEY_DROPPED).length === before + 1, 10_000, 'the dropped call in the log')
    await laterCallAnswered(app)
    expect(await posted(app)).toBe('pending')
    expect(app.output).not.toContain('AAAAAAAAAAAAAAAAAAAA')
  })

  it('refuses an inline script and a fetch outside connect-src, and loads a data: image', async () => {
    const result = await app.execute<{ violations: string[]; inlineRan: boolean; imageLoaded: boolean }>(`
      const violations = []
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective))
      const s = document.createElement('script')
      s.textContent = 'window.__inlineRan = true'
      document.body.appendChild(s)
      try { await fetch('https://example.org/') } catch {}
      const img = new Image()
      const imageLoaded = await new Promise((r) => {
        img.onload = () => r(true); img.onerror = () => r(false)
        img.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII='
      })
      // Reports are sent after the refusal: wait for both (a missing one fails below).
      for (let i = 0; i < 200 && !(violations.includes('script-src-elem') && violations.includes('connect-src')); i++)
        await new Promise((r) => setTimeout(r, 50))
      return { violations, inlineRan: !!window.__inlineRan, imageLoaded }`)
    expect(result.inlineRan).toBe(false)
    expect(result.violations).toContain('script-src-elem')
    expect(result.violations).toContain('connect-src')
    expect(result.imageLoaded).toBe(true)
  })

  it('serves the main bundle whose hash the policy lists, and the start page for unknown paths', async () => {
    const bundle = readdirSync(join(dist, 'assets')).find((f) => /^index-.*\.js$/.test(f))!
    const plain = readFileSync(join(dist, 'assets', bundle))
    const expected = `'sha256-${createHash('sha256').update(plain).digest('base64')}'`
    const got = await app.execute<{ hash: string; size: number; policy: string; type: string; unknown: string; unknownType: string }>(
      `
      const r = await fetch('/assets/' + arguments[0])
      const bytes = new Uint8Array(await r.arrayBuffer())
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))
      const hash = "'sha256-" + btoa(String.fromCharCode(...digest)) + "'"
      const page = await fetch('/index.html')
      const unknown = await fetch('/no/such/file.js')
      return { hash, size: bytes.length, type: r.headers.get('content-type'),
               policy: page.headers.get('content-security-policy'),
               unknown: await unknown.text(), unknownType: unknown.headers.get('content-type') }`,
      bundle,
    )
    expect(got.size).toBe(plain.length)
    expect(got.hash).toBe(expected)
    expect(got.type).toBe('text/javascript')
    const scriptSrc = got.policy.split('; ').find((d) => d.startsWith('script-src '))!
    expect(scriptSrc.split(' ')).toContain(expected)
    expect(got.policy.startsWith("default-src 'self'; script-src 'self'")).toBe(true)
    expect(got.unknown).toBe(readFileSync(join(dist, 'index.html'), 'utf8'))
    expect(got.unknownType).toBe('text/html')
  })

  // The addresses below are served on loopback, so a navigation or window the host wrongly
  // allowed would ask the server for its page.
  it('opens no other window when the page asks for one', async () => {
    const site = await loopbackSite()
    try {
      await app.execute(
        `const b = document.createElement('button')
        b.id = 'e2e-open'
        b.textContent = 'open'
        b.addEventListener('click', () => { window.__opened = window.open(arguments[0], '_blank') === null ? 'null' : 'a window' })
        Object.assign(b.style, { position: 'fixed', top: '0', left: '0', zIndex: '2147483647', padding: '8px' })
        document.body.appendChild(b)`,
        site.url,
      )
      // A real click, so the page has the user gesture a popup needs. The click runs the
      // handler before it returns; no window was made when window.open gave null.
      await app.request('POST', `/element/${await app.waitFor('#e2e-open')}/click`, {})
      expect(await app.execute('return window.__opened')).toBe('null')
      expect(site.requests).toEqual([])
      expect(await app.request<string[]>('GET', '/window/handles')).toHaveLength(1)
      expect(await app.execute('return location.origin')).toBe('app://localhost')
    } finally {
      await app.execute(`document.getElementById('e2e-open')?.remove()`).catch(() => undefined)
      await site.close()
    }
  })

  it('keeps the page on its own origin', async () => {
    const site = await loopbackSite()
    try {
      // Navigate only after the script has answered, so the call itself never races the navigation.
      const refused = logLines(app, "refused a navigation away from the app's page").length
      await app.execute(`window.__stayed = 'yes'; setTimeout(() => { location.href = arguments[0] }, 0)`, site.url)
      // The host refuses the navigation before any request is made, and says so.
      await eventually(() => logLines(app, "refused a navigation away from the app's page").length === refused + 1, 10_000, 'the refusal in the log')
      expect(site.requests).toEqual([])
      expect(await app.execute('return [location.origin, window.__stayed]')).toEqual(['app://localhost', 'yes'])
    } finally {
      await site.close()
    }
  })
})

describe("command calls from outside the app's page", () => {
  let app: App
  let key: string
  beforeAll(async () => {
    app = await launch()
    // The run's key, read off a call of the page's own channel as it is written out.
    key = await app.execute<string>(`
      const write = JSON.stringify
      let key = null
      JSON.stringify = function (value, ...rest) {
        if (value && typeof value.key === 'string') key = value.key
        return write.call(this, value, ...rest)
      }
      try { await window.__KAVRI_IPC__.invoke('get_platform') } finally { JSON.stringify = write }
      return key`)
  })
  afterAll(async () => {
    await app?.close()
  })

  it("answers a call with the run's key from the app's page", async () => {
    expect(key).toMatch(/^.{20}$/)
    await postCall(app, key)
    await eventually(async () => (await posted(app)) !== 'pending', 10_000, 'the answer')
    expect(await posted(app)).toBe('answered [1,"linux"]')
  })

  it("gives a frame no channel of its own and none of the page's; what it posts is dropped unanswered", async () => {
    await app.execute(`const f = document.createElement('iframe')
      f.id = 'e2e-frame'
      f.sandbox = 'allow-scripts'
      document.body.appendChild(f)`)
    const frame = await app.waitFor('#e2e-frame')
    await app.request('POST', '/frame', { id: { 'element-6066-11e4-a52e-4f735466cecf': frame } })
    try {
      expect(await app.execute('return typeof window.__KAVRI_IPC__')).toBe('undefined')
      expect(await app.execute(`try { return typeof parent.__KAVRI_IPC__ } catch (e) { return e.name }`)).toBe('SecurityError')
      const before = logLines(app, KEY_DROPPED).length
      await postCall(app, 'a key the frame made up!')
      await eventually(() => logLines(app, KEY_DROPPED).length === before + 1, 10_000, 'the dropped call in the log')
      await app.request('POST', '/frame', { id: null })
      await laterCallAnswered(app)
      await app.request('POST', '/frame', { id: { 'element-6066-11e4-a52e-4f735466cecf': frame } })
      expect(await posted(app)).toBe('pending')
    } finally {
      await app.request('POST', '/frame', { id: null })
    }
  })

  it("drops a call from the page after it navigated to about:blank, even with the run's key", async () => {
    const before = logLines(app, OUTSIDE_DROPPED).length
    await app.execute(`setTimeout(() => { location.href = 'about:blank' }, 0)`)
    await eventually(() => app.execute<string>('return location.href').then((u) => u === 'about:blank', () => false), 10_000, 'about:blank')
    expect(await app.execute('return typeof window.__KAVRI_IPC__')).toBe('undefined')
    await postCall(app, key)
    await eventually(() => logLines(app, OUTSIDE_DROPPED).length === before + 1, 10_000, 'the dropped call in the log')
    // No later call of the page's channel can be answered here: the log says the host dealt
    // with the call, and an answer sent then would reach the page before this question.
    expect(await posted(app)).toBe('pending')
  })
})

describe('profile', () => {
  it('keeps local storage across restarts', async () => {
    const profile = freshProfile()
    const first = await launch({ profile })
    try {
      await first.execute(`localStorage.setItem('kavri-theme', 'dark')`)
    } finally {
      await first.close()
    }
    const second = await launch({ profile })
    try {
      expect(await second.execute(`return localStorage.getItem('kavri-theme')`)).toBe('dark')
    } finally {
      await second.close()
    }
  })
})

describe('renderer', () => {
  // A machine has a GPU device for WebKit's accelerated renderer when it has a DRM render node.
  const gpu = (() => {
    try {
      return readdirSync('/dev/dri').some((n) => n.startsWith('renderD'))
    } catch {
      return false
    }
  })()

  it.each<[string, string | undefined, boolean]>([
    // Without a GPU device the accelerated renderer draws with software GL: the program takes the other.
    ['as a user starts it', undefined, gpu],
    ['when the user asks for the accelerated renderer', '0', true],
    ['when the user asks for the other', '1', false],
  ])('chooses the renderer %s (WEBKIT_DISABLE_DMABUF_RENDERER=%s)', async (_, variable, accelerated) => {
    const app = await launch({ env: { WEBKIT_DISABLE_DMABUF_RENDERER: variable } })
    try {
      await app.waitFor('[data-started="true"]')
      // Two frames drawn: the renderer is at work.
      await app.execute('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))')
      expect(acceleratedRendering(app.driver.pid!)).toBe(accelerated)
    } finally {
      await app.close()
    }
  })
})
