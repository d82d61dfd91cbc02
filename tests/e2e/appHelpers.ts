// Helpers for the application end-to-end tests: reading the page's stores and
// database, real clicks and key presses through WebDriver, posting a page to
// the bridge with curl, and screenshots under build/screenshots.
import { execFile } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { type App, dbSelect, eventually, repoRoot } from './harness'

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'
export const BRIDGE = 'http://127.0.0.1:11420'

/** Reads a value from one of the page's stores: `expr` is evaluated with `s` bound to the store. */
export function storeValue<T>(app: App, storeId: string, expr: string): Promise<T> {
  return app.execute<T>(
    `const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia
     const s = pinia._s.get(arguments[0])
     if (!s) throw new Error('no store ' + arguments[0])
     return JSON.parse(JSON.stringify(${expr}))`,
    storeId,
  )
}

/** Rows of a query on the program's own database. */
export async function dbRows<T = Record<string, unknown>>(app: App, query: string, values: unknown[] = []): Promise<T[]> {
  return dbSelect<T>(app, query, values)
}

/**
 * Brings an element whose middle cannot be seen into view, as a user scrolls
 * to it (one partly out of view is clicked where it shows, as the driver
 * would), then waits until it stands still: its box the same over several
 * frames in a row. The view glides (a smooth scroll) to a pasted, inserted or
 * revealed card a few frames after it is drawn, and the map draws the cards a
 * scroll brings in; a click sent meanwhile lands wherever the element has moved
 * from, as a user's would. Five frames outlast the frame or two the view takes
 * to start gliding once a card is measured; an element that never rests (an
 * animation) is clicked after two seconds as it is.
 */
function untilStill(app: App, id: string): Promise<unknown> {
  return app.execute(
    `const el = arguments[0]
     const b = el.getBoundingClientRect()
     const x = b.x + b.width / 2, y = b.y + b.height / 2
     let seen = x >= 0 && y >= 0 && x < innerWidth && y < innerHeight
     for (let p = el.parentElement; seen && p; p = p.parentElement) {
       const style = getComputedStyle(p)
       if (!/auto|scroll|hidden/.test(style.overflowX + style.overflowY)) continue
       const r = p.getBoundingClientRect()
       seen = x >= r.left && x < r.right && y >= r.top && y < r.bottom
     }
     if (!seen) el.scrollIntoView({ block: 'nearest', inline: 'nearest' })
     const until = performance.now() + 2000
     let last = '', still = 0
     while (still < 5 && performance.now() < until) {
       await new Promise((r) => requestAnimationFrame(r))
       const b = el.getBoundingClientRect()
       const now = [b.x, b.y, b.width, b.height].join()
       still = now === last ? still + 1 : 0
       last = now
     }`,
    { [ELEMENT]: id },
  )
}

/**
 * Clicks the first element that matches, with a real pointer click, once it
 * stands still. An element the page replaces while it is waited on (a card
 * drawn again) is looked up again.
 */
export async function click(app: App, selector: string, timeoutMs?: number): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    const id = await app.waitFor(selector, timeoutMs)
    try {
      await untilStill(app, id)
      await app.request('POST', `/element/${id}/click`, {})
      return
    } catch (e) {
      if (attempt === 3 || !/stale element/i.test(String(e))) throw e
    }
  }
}

/** Clicks the first element of a selector whose text is exactly `text`. */
export async function clickText(app: App, selector: string, text: string): Promise<void> {
  const found = await eventually(
    () =>
      app.request<Record<string, string>[]>('POST', '/elements', { using: 'css selector', value: selector }).then(async (els) => {
        for (const el of els) {
          const t = await app.request<string>('GET', `/element/${el[ELEMENT]}/text`)
          if (t.trim() === text) return el[ELEMENT]
        }
        return null
      }),
    15_000,
    `${selector} with text ${text}`,
  )
  await untilStill(app, found)
  await app.request('POST', `/element/${found}/click`, {})
}

/** Types into a field as the user does: select what is there (Ctrl+A), delete it, type the text. */
export async function typeInto(app: App, selector: string, text: string): Promise<void> {
  const id = await app.waitFor(selector)
  await app.request('POST', `/element/${id}/value`, { text: '\uE009a\uE009\uE003' + text })
}

export const KEY = { F1: '\uE031', Escape: '\uE00C', Control: '\uE009', Shift: '\uE008' } as const

/** Presses keys through the WebDriver keyboard: modifiers held while the last key is pressed. */
export async function press(app: App, ...keys: string[]): Promise<void> {
  const down = keys.map((value) => ({ type: 'keyDown', value }))
  const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }))
  await app.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] })
  await app.request('DELETE', '/actions')
}

/** Whether an element matching the selector is in the page. */
export function exists(app: App, selector: string): Promise<boolean> {
  return app.execute<boolean>('return document.querySelector(arguments[0]) !== null', selector)
}

/** Text content of the first match, or null. */
export function textOf(app: App, selector: string): Promise<string | null> {
  return app.execute<string | null>('const e = document.querySelector(arguments[0]); return e ? e.textContent : null', selector)
}

/** Opens the sessions panel by its header button and waits until it has slid fully in. */
export async function openHistoryPanel(app: App): Promise<void> {
  await click(app, '[aria-label="Toggle history"]')
  await app.waitFor('.history-panel__item')
  await eventually(
    () => app.execute<boolean>("return document.querySelector('.history-panel').getBoundingClientRect().left >= 0"),
    5_000,
    'the panel to slide in',
  )
}

/**
 * Whether something holds the bridge's port: it answers, or takes the connection and
 * answers nothing within 2 s. Only a refused connection leaves the port free.
 */
export async function bridgePortTaken(): Promise<boolean> {
  try {
    await fetch(`${BRIDGE}/token`, { signal: AbortSignal.timeout(2_000) })
    return true
  } catch (e) {
    return e instanceof DOMException && e.name === 'TimeoutError'
  }
}

/** Waits until the bridge answers (its server starts after the window). */
export async function bridgeReady(): Promise<void> {
  await eventually(
    async () => {
      try {
        // A server that takes the connection and never answers is not ready either.
        return (await fetch(`${BRIDGE}/token`, { signal: AbortSignal.timeout(2_000) })).ok
      } catch {
        return false
      }
    },
    15_000,
    'the bridge to listen',
  )
}

/**
 * Posts a captured page the way the extension does, with curl: GET /token, then
 * POST /extract. The body goes through curl's standard input: a large page (a
 * whole book) is longer than a command line may be.
 */
export async function postPage(page: { html: string; source_url: string | null; source_title: string | null }): Promise<number> {
  const run = promisify(execFile)
  // Each ask with a deadline: a bridge that takes the connection and never answers fails within seconds.
  const token = (await run('curl', ['-sS', '--max-time', '10', '--noproxy', '*', `${BRIDGE}/token`])).stdout
  const posting = run('curl', [
    '-sS',
    '--max-time',
    '60',
    '--noproxy',
    '*',
    '-o',
    '/dev/null',
    '-w',
    '%{http_code}',
    '-X',
    'POST',
    '-H',
    'content-type: application/json',
    '-H',
    `authorization: Bearer ${token}`,
    '--data-binary',
    '@-',
    `${BRIDGE}/extract`,
  ])
  posting.child.stdin!.end(JSON.stringify(page))
  const { stdout } = await posting
  return Number(stdout)
}

/** Sends a page through the bridge as the extension does and imports it with the mode chosen in the dialog. */
export async function importAs(app: App, page: Parameters<typeof postPage>[0], mode: 'syntactic' | 'semantic'): Promise<void> {
  await bridgeReady()
  const status = await postPage(page)
  if (status !== 200) throw new Error(`the bridge answered ${status}`)
  await app.waitFor('[data-import-open="true"]')
  await click(app, `[data-mode="${mode}"]`)
  await app.waitFor('[data-import-open="false"]')
}

/** Saves a screenshot of the window under build/screenshots. */
export async function saveScreenshot(app: App, name: string): Promise<string> {
  const dir = join(repoRoot, 'build/screenshots')
  mkdirSync(dir, { recursive: true })
  const file = join(dir, `${name}.png`)
  // The driver's screenshot waits for the next drawn frame, and a still page
  // draws none: while it waits, add and remove a 1-pixel element until it answers.
  let shot = null as Buffer | null
  const taking = app.screenshot().then((b) => (shot = b))
  while (shot === null) {
    await app.execute(`const d = document.createElement('div')
      d.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none'
      document.body.appendChild(d)
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
      d.remove()`)
    await Promise.race([taking, new Promise((r) => setTimeout(r, 200))])
  }
  writeFileSync(file, shot!)
  return file
}
