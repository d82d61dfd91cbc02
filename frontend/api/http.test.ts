// The fetch shim against a fake host channel that answers as the http facility does.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fetch } from './http'
import { WAIT_FOR } from '../components/testing/waits'

type Handler = (command: string, args: Record<string, unknown>) => Promise<unknown>
let calls: { command: string; args: Record<string, unknown> }[]

function install(handler: Handler) {
  calls = []
  ;(globalThis as unknown as { window: unknown }).window = {
    __KAVRI_IPC__: {
      invoke: (command: string, args: Record<string, unknown>) => {
        calls.push({ command, args })
        return handler(command, args)
      },
      addListener: () => 0,
      removeListener: () => undefined,
    },
  }
}

const b64 = (s: string) => Buffer.from(s, 'utf8').toString('base64')

beforeEach(() => {
  calls = []
})
afterEach(() => {
  delete (globalThis as unknown as { window?: unknown }).window
})

describe('fetch shim', () => {
  it('sends the request, then reads head and body into a Response', async () => {
    install(async (command) => {
      if (command === 'plugin:http|fetch') return 7
      if (command === 'plugin:http|fetch_send')
        return { status: 201, statusText: 'Created', url: 'https://kavri.app/x', headers: [['content-type', 'application/json']], rid: 7 }
      if (command === 'plugin:http|fetch_read_body') return b64('{"ok":true}')
      throw new Error('unexpected ' + command)
    })
    const res = await fetch('https://kavri.app/x', {
      method: 'POST',
      headers: { 'X-App-Version': '1.0.7' },
      body: 'héllo',
    })
    expect(calls.map((c) => c.command)).toEqual(['plugin:http|fetch', 'plugin:http|fetch_send', 'plugin:http|fetch_read_body'])
    expect(calls[0].args).toEqual({
      request: {
        method: 'POST',
        url: 'https://kavri.app/x',
        headers: [['X-App-Version', '1.0.7']],
        body: b64('héllo'),
        timeoutMs: null,
        maxRedirects: null,
      },
    })
    expect(calls[1].args).toEqual({ rid: 7 })
    expect(res.status).toBe(201)
    expect(res.statusText).toBe('Created')
    expect(res.url).toBe('https://kavri.app/x')
    expect(res.headers.get('Content-Type')).toBe('application/json')
    expect(await res.json()).toEqual({ ok: true })
  })

  it('passes binary bodies and keeps a 204 empty', async () => {
    install(async (command) => {
      if (command === 'plugin:http|fetch') return 1
      if (command === 'plugin:http|fetch_send') return { status: 204, statusText: '', url: 'u', headers: [], rid: 1 }
      return ''
    })
    const res = await fetch('https://kavri.app/y', { method: 'PUT', body: new Uint8Array([0, 255, 128]) })
    expect((calls[0].args.request as { body: string }).body).toBe(Buffer.from([0, 255, 128]).toString('base64'))
    expect(res.status).toBe(204)
    expect(res.body).toBeNull()
  })

  it('rejects with the scope refusal and sends nothing more', async () => {
    install(async () => {
      throw 'url not allowed on the configured scope: https://evil.example/'
    })
    await expect(fetch('https://evil.example/')).rejects.toBe('url not allowed on the configured scope: https://evil.example/')
    expect(calls).toHaveLength(1)
  })

  it('an abort cancels the request on the host', async () => {
    const controller = new AbortController()
    let rejectSend: (e: unknown) => void = () => undefined
    install((command) => {
      if (command === 'plugin:http|fetch') return Promise.resolve(3)
      if (command === 'plugin:http|fetch_send') {
        return new Promise((_, reject) => {
          rejectSend = reject
        })
      }
      if (command === 'plugin:http|fetch_cancel') {
        rejectSend('request cancelled')
        return Promise.resolve(null)
      }
      return Promise.reject(new Error('unexpected ' + command))
    })
    const pending = fetch('https://kavri.app/slow', { signal: controller.signal })
    await vi.waitFor(() => expect(calls.map((c) => c.command)).toContain('plugin:http|fetch_send'), WAIT_FOR)
    controller.abort()
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' })
    expect(calls.find((c) => c.command === 'plugin:http|fetch_cancel')?.args).toEqual({ rid: 3 })
  })

  it('an already aborted signal sends nothing', async () => {
    install(async () => 1)
    const controller = new AbortController()
    controller.abort()
    await expect(fetch('https://kavri.app/', { signal: controller.signal })).rejects.toMatchObject({ name: 'AbortError' })
    expect(calls).toHaveLength(0)
  })
})
