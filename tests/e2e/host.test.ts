// The window, the command channel and the page policy, through the real program.
import { createHash } from 'node:crypto'
import { readFileSync, readdirSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, freshProfile, launch, repoRoot } from './harness'

const dist = join(repoRoot, 'frontend/dist')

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

  it('keeps the page on its own origin', async () => {
    await app.execute(`location.href = 'https://example.org/'; await new Promise((r) => setTimeout(r, 500))`).catch(() => undefined)
    expect(await app.execute('return location.origin')).toBe('app://localhost')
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
