// Helpers for driving atom cards in the real window: clicks and typing through
// WebDriver, reads of the page and of kavri.db.
import { type App, eventually } from './harness'

export type Row = Record<string, unknown>

/** Rows of a query on the program's own database. */
export async function select(app: App, query: string, values: unknown[] = []): Promise<Row[]> {
  await app.invoke('plugin:sql|load', { db: 'sqlite:kavri.db' })
  return app.invoke<Row[]>('plugin:sql|select', { db: 'sqlite:kavri.db', query, values })
}

/** Clicks the first element matching the selector (waits for it). */
export async function click(app: App, selector: string, timeoutMs = 20_000): Promise<void> {
  const id = await app.waitFor(selector, timeoutMs)
  await app.request('POST', `/element/${id}/click`, {})
}

/** Replaces the text of an input or text area. */
export async function typeInto(app: App, selector: string, text: string): Promise<void> {
  const id = await app.waitFor(selector)
  await app.request('POST', `/element/${id}/clear`, {})
  await app.request('POST', `/element/${id}/value`, { text })
}

/** The card element selector of an atom. */
export const cardOf = (id: string) => `.atom-card[data-atom-id="${id}"]`

/** Ids of the cards on screen, in document order. */
export function shownCards(app: App): Promise<string[]> {
  return app.execute<string[]>(
    "return [...document.querySelectorAll('.atom-card[data-atom-id]')].map((e) => e.getAttribute('data-atom-id'))",
  )
}

/** Waits until a query's rows satisfy the test; returns them. */
export function rowsWhen(app: App, query: string, test: (rows: Row[]) => boolean, values: unknown[] = []): Promise<Row[]> {
  return eventually(
    async () => {
      const rows = await select(app, query, values)
      return test(rows) ? rows : null
    },
    30_000,
    query,
  ) as Promise<Row[]>
}

/** Presses keys in the focused element (WebDriver key codes for special keys). */
export async function pressKeys(app: App, keys: string[]): Promise<void> {
  const down = keys.map((k) => ({ type: 'keyDown', value: k }))
  const up = [...keys].reverse().map((k) => ({ type: 'keyUp', value: k }))
  await app.request('POST', '/actions', { actions: [{ type: 'key', id: 'kbd', actions: [...down, ...up] }] })
  await app.request('DELETE', '/actions')
}

export const KEY = { ctrl: '\uE009', shift: '\uE008', enter: '\uE007', escape: '\uE00C' }
