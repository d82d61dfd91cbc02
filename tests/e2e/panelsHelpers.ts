// Pointer and keyboard steps on the real window through WebDriver, for the
// input bar, sessions panel and session dialogs tests.
import { type App } from './harness'
import { saveScreenshot } from './appHelpers'

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'
export const ENTER = '\uE007'

/** The first element matching the selector, waiting for it. */
export function element(app: App, selector: string, timeoutMs = 30_000): Promise<string> {
  return app.waitFor(selector, timeoutMs)
}

/** Clicks the element; while it is still sliding or covered, tries again. */
export async function click(app: App, selector: string, timeoutMs = 20_000): Promise<void> {
  const until = Date.now() + timeoutMs
  for (;;) {
    const id = await element(app, selector, timeoutMs)
    try {
      await app.request('POST', `/element/${id}/click`, {})
      return
    } catch (e) {
      if (Date.now() > until || !/not interactable|intercepted|stale/.test(String(e))) throw e
      await new Promise((r) => setTimeout(r, 150))
    }
  }
}

export async function type(app: App, selector: string, text: string): Promise<void> {
  const id = await element(app, selector)
  await app.request('POST', `/element/${id}/value`, { text })
}

export async function textOf(app: App, selector: string): Promise<string> {
  const id = await element(app, selector)
  return app.request<string>('GET', `/element/${id}/text`)
}

/** Waits until the condition holds; fails with the label after the limit. */
export async function eventually<T>(probe: () => Promise<T> | T, ok: (v: T) => boolean, label: string, timeoutMs = 40_000): Promise<T> {
  const until = Date.now() + timeoutMs
  let last: T | undefined
  let lastError: unknown
  for (;;) {
    try {
      last = await probe()
      if (ok(last)) return last
    } catch (e) {
      lastError = e
    }
    if (Date.now() > until) {
      throw new Error(`timed out waiting for ${label}; last value ${JSON.stringify(last)} ${lastError ? String(lastError) : ''}`)
    }
    await new Promise((r) => setTimeout(r, 150))
  }
}

/**
 * Rows of a query on the program's own database, through the page's SQL facility.
 * The page has loaded the database at start-up; loading it again here would roll
 * back a transaction the page has open.
 */
export function query<T = Record<string, unknown>>(app: App, sql: string, values: unknown[] = []): Promise<T[]> {
  return app.invoke<T[]>('plugin:sql|select', { db: 'sqlite:kavri.db', query: sql, values })
}

/** Saves a screenshot of the window under build/screenshots/ (a still page is nudged to draw one). */
export async function screenshot(app: App, name: string): Promise<void> {
  await saveScreenshot(app, name)
}

/** An element's selector by the exact aria-label or title a control carries. */
export function labelled(tag: string, label: string): string {
  return `${tag}[aria-label="${label}"], ${tag}[title="${label}"]`
}

export { ELEMENT }
