// The start-up update check: a found update reaches the caller; everything else stays quiet.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { startUpdateCheck } from './updateCheck'

function hostAnswering(answer: () => Promise<unknown>) {
  ;(globalThis as unknown as { window: unknown }).window = {
    __KAVRI_IPC__: { invoke: answer, addListener: () => 0, removeListener: () => undefined },
  }
}

afterEach(() => {
  delete (globalThis as unknown as { window?: unknown }).window
})

describe('startUpdateCheck', () => {
  it('hands a found update to the caller', async () => {
    const handle = { rid: 2, currentVersion: '1.0.7', version: '1.0.8', rawJson: {} }
    hostAnswering(async () => handle)
    const onAvailable = vi.fn()
    await startUpdateCheck(onAvailable)
    expect(onAvailable).toHaveBeenCalledExactlyOnceWith(handle)
  })

  it.each([
    ['no update', () => hostAnswering(async () => null)],
    ['a rejected check', () => hostAnswering(async () => Promise.reject('could not connect'))],
    ['a host that throws at once', () => hostAnswering(() => { throw new Error('boom') })],
    ['no host channel at all', () => undefined],
  ])('stays quiet with %s', async (_name, setUp) => {
    setUp()
    const onAvailable = vi.fn()
    const errors = vi.spyOn(console, 'error')
    let over: Promise<void> | undefined
    expect(() => (over = startUpdateCheck(onAvailable))).not.toThrow()
    // Decided once the check is over.
    await over
    expect(onAvailable).not.toHaveBeenCalled()
    expect(errors).not.toHaveBeenCalled()
    errors.mockRestore()
  })
})
