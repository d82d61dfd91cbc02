// Waits for component tests whose work goes on after the event that started it.
import { nextTick } from 'vue'

/**
 * Polls until the condition holds, then lets the page update. After about
 * 4 s it fails, saying what it waited for (`what`, or else the condition's
 * own text), so a test that only waits cannot pass when the thing never
 * happens.
 */
export async function until(cond: () => boolean, what?: string): Promise<void> {
  for (let i = 0; !cond(); i++) {
    if (i >= 400) throw new Error(`gave up waiting for ${what ?? cond.toString()}`)
    await new Promise((r) => setTimeout(r, 10))
  }
  await nextTick()
}

/**
 * The options of every `vi.waitFor` in the tests. Its own limit is one second, which
 * a fake server's answer or a chain of database writes can take on two busy cores.
 * Four seconds, as `until` waits, stays under a test's own limit of five, so a
 * condition that never comes fails with what it waited for; one that comes takes
 * milliseconds on an idle machine either way.
 */
export const WAIT_FOR = { timeout: 4_000, interval: 20 }
