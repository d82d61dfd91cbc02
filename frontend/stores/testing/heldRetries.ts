// A failed write of the whole map is tried again after a wait on the clock
// (stores/storedWrites.ts). A test that looks at what the failure left, or at
// what a later action writes, must not race that clock: on a loaded machine the
// test's own steps can take longer than the wait, and the retry then writes in
// the middle of what the test checks. Call holdRetries at the top of such a
// test file: the retries' timers are held, and a retry runs when the test fires
// it, as its timer would, or when the window's closing starts it.
import { afterEach, beforeEach, vi } from 'vitest'

interface HeldTimer {
  run: () => void
  ms: number
}

export interface HeldRetries {
  /** The waits of the retries that are held and not cleared, in the order they were asked for. */
  waits(): number[]
  /** Runs every held retry, as its timer would when its wait is over. */
  fire(): void
}

/** Whether the timer being set is a retry's: it is set from the module of the stored writes. */
const fromStoredWrites = () => /[\\/]stores[\\/]storedWrites\.ts/.test(new Error().stack ?? '')

export function holdRetries(): HeldRetries {
  const held = new Map<unknown, HeldTimer>()
  beforeEach(() => {
    held.clear()
    const realSet = globalThis.setTimeout
    const realClear = globalThis.clearTimeout
    vi.spyOn(globalThis, 'setTimeout').mockImplementation(((run: () => void, ms?: number, ...args: unknown[]) => {
      if (!fromStoredWrites()) return realSet(run, ms, ...args)
      // A handle of its own that never runs, so clearing it is what clearing the retry's timer does.
      const handle = realSet(() => undefined, 2 ** 31 - 1)
      ;(handle as { unref?: () => void }).unref?.()
      held.set(handle, { run: () => run(...(args as [])), ms: ms ?? 0 })
      return handle
    }) as typeof setTimeout)
    vi.spyOn(globalThis, 'clearTimeout').mockImplementation(((handle?: Parameters<typeof clearTimeout>[0]) => {
      held.delete(handle)
      realClear(handle)
    }) as typeof clearTimeout)
  })
  afterEach(() => {
    for (const handle of held.keys()) globalThis.clearTimeout(handle as Parameters<typeof clearTimeout>[0])
    held.clear()
    // A test that restored every mock itself has put the real timers back already.
    if (vi.isMockFunction(globalThis.setTimeout)) vi.mocked(globalThis.setTimeout).mockRestore()
    if (vi.isMockFunction(globalThis.clearTimeout)) vi.mocked(globalThis.clearTimeout).mockRestore()
  })
  return {
    waits: () => [...held.values()].map((t) => t.ms),
    fire() {
      const due = [...held.entries()]
      for (const [handle, timer] of due) {
        held.delete(handle)
        timer.run()
      }
    },
  }
}
