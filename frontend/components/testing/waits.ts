// Waits for component tests whose work goes on after the event that started it.
import { nextTick } from 'vue'

/** Polls until the condition holds (at most about 4 s), then lets the page update. */
export async function until(cond: () => boolean): Promise<void> {
  for (let i = 0; i < 400 && !cond(); i++) await new Promise((r) => setTimeout(r, 10))
  await nextTick()
}

/** Lets the pending timers and promise chains run, then the page update. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0))
  await nextTick()
}
