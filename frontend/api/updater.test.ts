// The updater calls against a fake host channel that answers as the updater facility does.
import { afterEach, describe, expect, it } from 'vitest'
import { PROGRESS_EVENT, check, downloadAndInstall, type DownloadEvent } from './updater'
import { APP_VERSION } from './version'

type Listener = { event: string; fn: (payload: unknown) => void }
interface FakeHost {
  calls: { command: string; args: Record<string, unknown> }[]
  listeners: Map<number, Listener>
  deliver(event: string, payload: unknown): void
}

function fakeHost(answer: (command: string, args: Record<string, unknown>, host: FakeHost) => Promise<unknown>): FakeHost {
  let next = 1
  const host: FakeHost = {
    calls: [],
    listeners: new Map(),
    deliver(event, payload) {
      for (const l of [...host.listeners.values()]) if (l.event === event) l.fn(payload)
    },
  }
  ;(globalThis as unknown as { window: unknown }).window = {
    __KAVRI_IPC__: {
      invoke: (command: string, args: Record<string, unknown>) => {
        host.calls.push({ command, args })
        return answer(command, args, host)
      },
      addListener: (event: string, fn: (payload: unknown) => void) => {
        const id = next++
        host.listeners.set(id, { event, fn })
        return id
      },
      removeListener: (id: number) => host.listeners.delete(id),
    },
  }
  return host
}

afterEach(() => {
  delete (globalThis as unknown as { window?: unknown }).window
})

describe('update check', () => {
  it('sends exactly the version header and passes the handle through', async () => {
    const handle = { rid: 4, currentVersion: '1.0.7', version: '1.0.10', body: 'notes', rawJson: {} }
    const host = fakeHost(async () => handle)
    await expect(check()).resolves.toEqual(handle)
    expect(host.calls).toEqual([{ command: 'plugin:updater|check', args: { headers: [['X-App-Version', APP_VERSION]] } }])
  })

  it('answers null when no update is offered and rejects with the facility error', async () => {
    fakeHost(async () => null)
    await expect(check()).resolves.toBeNull()
    fakeHost(async () => {
      throw 'the update service answered 500'
    })
    await expect(check()).rejects.toBe('the update service answered 500')
  })
})

describe('download and install', () => {
  it('passes only its own channel messages to the handler, then drops its listener', async () => {
    const seen: DownloadEvent[] = []
    const host = fakeHost(async (_command, args, h) => {
      const channel = args.onEvent as number
      h.deliver(PROGRESS_EVENT, { channel, message: { event: 'Started', data: { contentLength: 10 } } })
      h.deliver(PROGRESS_EVENT, { channel: channel + 1000, message: { event: 'Progress', data: { chunkLength: 99 } } })
      h.deliver('kavri://other', { channel, message: { event: 'Finished' } })
      h.deliver(PROGRESS_EVENT, { channel, message: { event: 'Progress', data: { chunkLength: 10 } } })
      h.deliver(PROGRESS_EVENT, { channel, message: { event: 'Finished', data: {} } })
      return null
    })
    await downloadAndInstall(7, (e) => seen.push(e))
    expect(host.calls[0].command).toBe('plugin:updater|download_and_install')
    expect(host.calls[0].args.rid).toBe(7)
    expect(seen.map((e) => e.event)).toEqual(['Started', 'Progress', 'Finished'])
    expect(host.listeners.size).toBe(0)
  })

  it('rejects on failure and still drops its listener; two downloads use two channels', async () => {
    const host = fakeHost(async () => {
      throw 'signature mismatch'
    })
    await expect(downloadAndInstall(1, () => {})).rejects.toBe('signature mismatch')
    await expect(downloadAndInstall(1, () => {})).rejects.toBe('signature mismatch')
    expect(host.listeners.size).toBe(0)
    expect(host.calls[0].args.onEvent).not.toBe(host.calls[1].args.onEvent)
  })
})
