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

/** Polls fn for up to timeoutMs; true as soon as it holds, false if it never did. */
async function within(timeoutMs: number, fn: () => Promise<boolean>): Promise<boolean> {
  const until = Date.now() + timeoutMs
  for (;;) {
    if (await fn()) return true
    if (Date.now() > until) return false
    await new Promise((r) => setTimeout(r, 50))
  }
}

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
    const outcome = await app.execute<string>(`
      const call = window.webkit.messageHandlers.kavri.postMessage(
        JSON.stringify({ key: 'AAAAAAAAAAAAAAAAAAAA', cmd: 'no_such_command', args: {} }))
      const timeout = new Promise((r) => setTimeout(() => r('unanswered'), 1500))
      return await Promise.race([call.then(() => 'answered', () => 'answered'), timeout])`)
    expect(outcome).toBe('unanswered')
    expect(app.output).toContain('dropped a command call whose channel key does not match')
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
      await new Promise((r) => setTimeout(r, 200))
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
  // allowed would ask the server for its page within moments; the waits end as soon as it
  // does, and otherwise give it far longer than a loopback request takes.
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
      // A real click, so the page has the user gesture a popup needs.
      await app.request('POST', `/element/${await app.waitFor('#e2e-open')}/click`, {})
      expect(await app.execute('return window.__opened')).toBe('null')
      const opened = async () => site.requests.length > 0 || (await app.request<string[]>('GET', '/window/handles')).length > 1
      expect(await within(3_000, opened)).toBe(false)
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
      await app.execute(`window.__stayed = 'yes'; setTimeout(() => { location.href = arguments[0] }, 0)`, site.url)
      const left = async () =>
        site.requests.length > 0 ||
        (await app.execute<string>('return location.origin').catch(() => 'gone')) !== 'app://localhost'
      expect(await within(3_000, left)).toBe(false)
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

  /** Posts a get_platform call with the given key straight to the host; tells whether it was answered. */
  const post = (withKey: string) =>
    app.execute<string>(
      `const call = window.webkit.messageHandlers.kavri.postMessage(JSON.stringify({ key: arguments[0], cmd: 'get_platform', args: {} }))
      const timeout = new Promise((r) => setTimeout(() => r('unanswered'), 1500))
      return await Promise.race([call.then((a) => 'answered ' + a, (e) => 'answered ' + e), timeout])`,
      withKey,
    )
  const dropped = () => app.output.split('\n').filter((l) => l.includes("dropped a command call from outside the app's page"))

  it("answers a call with the run's key from the app's page", async () => {
    expect(key).toMatch(/^.{20}$/)
    expect(await post(key)).toBe('answered [1,"linux"]')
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
      expect(await post('a key the frame made up!')).toBe('unanswered')
    } finally {
      await app.request('POST', '/frame', { id: null })
    }
  })

  it("drops a call from the page after it navigated to about:blank, even with the run's key", async () => {
    const before = dropped().length
    await app.execute(`setTimeout(() => { location.href = 'about:blank' }, 0)`)
    await eventually(() => app.execute<string>('return location.href').then((u) => u === 'about:blank', () => false), 10_000, 'about:blank')
    expect(await app.execute('return typeof window.__KAVRI_IPC__')).toBe('undefined')
    expect(await post(key)).toBe('unanswered')
    expect(dropped().length).toBe(before + 1)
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
