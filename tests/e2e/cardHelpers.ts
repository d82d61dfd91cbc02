// Helpers for driving atom cards in the real window: clicks and typing through
// WebDriver, reads of the page and of kavri.db.
import { click as clickFirst, press, saveScreenshot } from './appHelpers'
import { type App, dbSelect, eventually } from './harness'

export type Row = Record<string, unknown>

/** Rows of a query on the program's own database. */
export async function select(app: App, query: string, values: unknown[] = []): Promise<Row[]> {
  return dbSelect<Row>(app, query, values)
}

/** Clicks the first element matching the selector (waits for it). */
export function click(app: App, selector: string, timeoutMs = 20_000): Promise<void> {
  return clickFirst(app, selector, timeoutMs)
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
export function pressKeys(app: App, keys: string[]): Promise<void> {
  return press(app, ...keys)
}

export const KEY = { ctrl: '\uE009', shift: '\uE008', enter: '\uE007', escape: '\uE00C' }

/** The id of atom n of guide g (the seeded guide sessions carry fixed ids). */
export function guideAtom(guide: number, atom: number): string {
  return `00000002-0000-4000-8000-${String(guide).padStart(4, '0')}${String(atom).padStart(8, '0')}`
}

/** Saves a screenshot under build/screenshots/. */
export const shot = saveScreenshot

/** Opens an atom's popup by clicking its card, and waits for the popup. */
export async function openPopup(app: App, id: string): Promise<void> {
  await click(app, `${cardOf(id)} .atom-card__title`)
  try {
    await app.waitFor(`${cardOf(id)} .atom-popup`)
  } catch (e) {
    // Say what the click met, with a picture of the window, so a failure far away can be read.
    const seen = await app
      .execute<string>(
        `const title = document.querySelector(arguments[0] + ' .atom-card__title')
         if (!title) return 'the card is gone'
         const b = title.getBoundingClientRect()
         const hit = document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2)
         const open = document.querySelector('.atom-popup')?.closest('[data-atom-id]')?.getAttribute('data-atom-id')
         return 'title at ' + [b.x, b.y, b.width, b.height].map(Math.round) + ', its centre hits ' +
           (hit ? hit.tagName + '.' + [...hit.classList].join('.') : 'nothing') + ', open popup: ' + (open ?? 'none')`,
        cardOf(id),
      )
      .catch((why: unknown) => `the page did not answer (${String(why)})`)
    await shot(app, `popup-not-opened-${id}`).catch(() => undefined)
    throw new Error(`the popup of ${id} did not open: ${seen}`, { cause: e })
  }
}

/** Clicks a popup action of an open card. */
export function popupAction(app: App, id: string, action: string): Promise<void> {
  return click(app, `${cardOf(id)} .atom-popup [data-action="${action}"]`)
}

/** Whether an atom's card is in the page. */
export function cardShown(app: App, id: string): Promise<boolean> {
  return app.execute<boolean>('return document.querySelector(arguments[0]) !== null', cardOf(id))
}
