import { spawn } from 'node:child_process'
import { once } from 'node:events'
import { fileURLToPath } from 'node:url'
import { afterEach, describe, expect, it } from 'vitest'
import { CONTROL_PREFIX, errorReply, FakeModelServer, isDefaultAllowedOrigin, startFakeServer } from './modelServer'

const started: FakeModelServer[] = []
async function start(...args: Parameters<typeof startFakeServer>) {
  const s = await startFakeServer(...args)
  started.push(s)
  return s
}

afterEach(async () => {
  await Promise.all(started.splice(0).map((s) => s.close()))
})

describe('fake model server', () => {
  it('records every request and replays the queue before the default reply', async () => {
    const s = await start({ format: 'openai' })
    s.enqueue(errorReply('openai', 429, 'slow', { 'retry-after': '1' }))
    const post = () =>
      fetch(`${s.baseURL}/chat/completions?x=1`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: 'Bearer k' },
        body: JSON.stringify({ model: 'm' }),
      })
    const first = await post()
    expect([first.status, first.headers.get('retry-after')]).toEqual([429, '1'])
    expect(await first.json()).toEqual({ error: { message: 'slow', type: 'server_error', code: null } })
    const second = await post()
    expect(second.status).toBe(200)
    expect(((await second.json()) as { choices: { message: { content: string } }[] }).choices[0].message.content).toBe('ok')
    expect(s.requests).toHaveLength(2)
    expect(s.requests[0]).toMatchObject({ method: 'POST', path: '/v1/chat/completions?x=1', body: { model: 'm' } })
    expect(s.requests[0].headers['authorization']).toBe('Bearer k')
  })

  it('answers CORS preflights for any requested headers', async () => {
    const s = await start({ format: 'anthropic' })
    const res = await fetch(`${s.baseURL}/v1/messages`, {
      method: 'OPTIONS',
      headers: { origin: 'app://localhost', 'access-control-request-method': 'POST', 'access-control-request-headers': 'x-api-key,content-type' },
    })
    expect(res.status).toBe(204)
    expect(res.headers.get('access-control-allow-origin')).toBe('app://localhost')
    expect(res.headers.get('access-control-allow-headers')).toBe('x-api-key,content-type')
    expect(s.calls).toHaveLength(0)
    expect(s.requests.map((r) => r.method)).toEqual(['OPTIONS'])
  })

  it.each([
    [undefined, true],
    ['http://localhost', true],
    ['http://localhost:5173', true],
    ['https://127.0.0.1:8443', true],
    ['http://0.0.0.0:3000', true],
    ['app://localhost', true],
    ['file://', true],
    ['https://evil.example', false],
    ['http://localhost.evil.example', false],
    ['null', false],
    ['tauri://localhost', false],
  ])('local flavour: origin %s allowed = %s', async (origin, allowed) => {
    expect(isDefaultAllowedOrigin(origin)).toBe(allowed)
    const s = await start({ format: 'ollama' })
    const headers: Record<string, string> = { 'content-type': 'application/json' }
    if (origin) headers.origin = origin
    const res = await fetch(`${s.baseURL}/chat/completions`, { method: 'POST', headers, body: '{}' })
    expect(res.status).toBe(allowed ? 200 : 403)
    const pre = await fetch(`${s.baseURL}/chat/completions`, { method: 'OPTIONS', headers })
    expect(pre.status).toBe(allowed ? 204 : 403)
  })

  it('delays answers by the latency and listens under the name localhost', async () => {
    const s = await start({ format: 'gemini', host: 'localhost', latencyMs: 150 })
    expect(s.baseURL).toBe(`http://localhost:${s.port}`)
    const t0 = Date.now()
    const res = await fetch(`${s.baseURL}/v1beta/models/m:generateContent`, { method: 'POST', body: '{}' })
    expect(res.status).toBe(200)
    expect(Date.now() - t0).toBeGreaterThanOrEqual(140)
  })

  // Starting a second Node process takes a few seconds on a loaded machine: more than the default time-out allows.
  it('runs as its own process with control routes', { timeout: 30_000 }, async () => {
    const root = fileURLToPath(new URL('../..', import.meta.url))
    const child = spawn(process.execPath, ['--import', './tests/fakes/register-ts.mjs', 'tests/fakes/cli.ts', '--format', 'ollama', '--text', 'from cli'], {
      cwd: root,
      stdio: ['ignore', 'pipe', 'inherit'],
    })
    try {
      const [line] = (await once(child.stdout!, 'data')) as [Buffer]
      const base = /^listening (\S+)/.exec(line.toString())![1]
      const res = await fetch(`${base}/chat/completions`, { method: 'POST', body: '{"model":"m"}' })
      expect(((await res.json()) as { choices: { message: { content: string } }[] }).choices[0].message.content).toBe('from cli')
      const origin = new URL(base).origin
      await fetch(`${origin}${CONTROL_PREFIX}enqueue`, { method: 'POST', body: JSON.stringify([{ status: 500, body: { error: { message: 'x' } } }]) })
      expect((await fetch(`${base}/chat/completions`, { method: 'POST', body: '{}' })).status).toBe(500)
      const recorded = (await (await fetch(`${origin}${CONTROL_PREFIX}requests`)).json()) as { body: unknown }[]
      expect(recorded.map((r) => r.body)).toEqual([{ model: 'm' }, {}])
    } finally {
      child.kill('SIGTERM')
      await once(child, 'exit')
    }
  })
})
