// Driving the map in the real window: real pointer, wheel and key input through
// WebDriver actions, and reading what the page shows and what the database holds.
import { type App, dbExecute, dbSelect, eventually } from './harness'

export interface Rect {
  left: number
  top: number
  width: number
  height: number
}

export interface ViewState {
  zoom: number
  scrollLeft: number
  scrollTop: number
  origin: { x: number; y: number }
  /** The container's rectangle on screen. */
  box: Rect
  /** The container's inner size (without its scrollbars). */
  client: { width: number; height: number }
}

/** The id of atom n of guide g (the seeded guide sessions have fixed ids). */
export function guideAtomId(guide: number, atom: number): string {
  return `00000002-0000-4000-8000-${String(guide).padStart(4, '0')}${String(atom).padStart(8, '0')}`
}

export async function viewState(app: App): Promise<ViewState> {
  return app.execute<ViewState>(`
    const root = document.querySelector('[data-testid="canvas"]')
    const el = root.querySelector('.canvas')
    const r = el.getBoundingClientRect()
    const [ox, oy] = root.dataset.origin.split(',').map(Number)
    return { zoom: Number(root.dataset.zoom), scrollLeft: el.scrollLeft, scrollTop: el.scrollTop,
      origin: { x: ox, y: oy }, box: { left: r.left, top: r.top, width: r.width, height: r.height },
      client: { width: el.clientWidth, height: el.clientHeight } }`)
}

/** The card wrapper's rectangle on screen, or null when it is not rendered. */
export async function cardRect(app: App, id: string): Promise<Rect | null> {
  return app.execute<Rect | null>(
    `const el = document.querySelector('[data-atom-id="' + arguments[0] + '"]')
     if (!el) return null
     const r = el.getBoundingClientRect()
     return { left: r.left, top: r.top, width: r.width, height: r.height }`,
    id,
  )
}

/** Ids of the rendered cards. */
export async function renderedIds(app: App): Promise<string[]> {
  return app.execute<string[]>(`return [...document.querySelectorAll('.canvas-card')].map((e) => e.dataset.atomId)`)
}

type Action = Record<string, unknown>

async function perform(app: App, actions: Action[]): Promise<void> {
  await app.request('POST', '/actions', { actions })
  await app.request('DELETE', '/actions')
}

const round = (n: number) => Math.round(n)

let wheelSources = 0

/**
 * Wheel steps at a point of the viewport, one event per step. The driver keeps
 * each wheel source's travel and sends only the difference (and undoes it on
 * release), so every step gets a source of its own and none is released.
 */
export async function wheel(app: App, x: number, y: number, deltaY: number, steps: number): Promise<void> {
  for (let i = 0; i < steps; i++) {
    await app.request('POST', '/actions', {
      actions: [
        {
          type: 'wheel',
          id: `wheel-${++wheelSources}`,
          actions: [{ type: 'scroll', x: round(x), y: round(y), deltaX: 0, deltaY, origin: 'viewport', duration: 0 }],
        },
      ],
    })
  }
}

/**
 * Presses at `from`, moves to `to` in a few steps and releases. With `shift`,
 * the Shift key is held through the gesture.
 */
export async function dragBy(
  app: App,
  from: { x: number; y: number },
  to: { x: number; y: number },
  options: { shift?: boolean; steps?: number } = {},
): Promise<void> {
  const steps = options.steps ?? 8
  const pointer: Action[] = [
    { type: 'pointerMove', x: round(from.x), y: round(from.y), origin: 'viewport', duration: 0 },
    { type: 'pointerDown', button: 0 },
  ]
  for (let i = 1; i <= steps; i++) {
    const t = i / steps
    pointer.push({
      type: 'pointerMove',
      x: round(from.x + (to.x - from.x) * t),
      y: round(from.y + (to.y - from.y) * t),
      origin: 'viewport',
      duration: 20,
    })
  }
  pointer.push({ type: 'pointerUp', button: 0 })
  const actions: Action[] = [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: pointer }]
  if (options.shift) {
    const keys: Action[] = [{ type: 'keyDown', value: '\uE008' }]
    for (let i = 1; i < pointer.length; i++) keys.push({ type: 'pause', duration: 0 })
    keys.push({ type: 'keyUp', value: '\uE008' })
    actions.unshift({ type: 'key', id: 'keyboard', actions: keys })
  }
  await perform(app, actions)
}

/** Presses a key with Ctrl held (and Shift when asked). */
export async function ctrlKey(app: App, key: string, shift = false): Promise<void> {
  const mods = shift ? ['\uE009', '\uE008'] : ['\uE009']
  const actions: Action[] = [
    ...mods.map((value) => ({ type: 'keyDown', value })),
    { type: 'keyDown', value: key },
    { type: 'keyUp', value: key },
    ...mods.reverse().map((value) => ({ type: 'keyUp', value })),
  ]
  await perform(app, [{ type: 'key', id: 'keyboard', actions }])
}

/** Clicks (once, or twice for a double click) at a point of the viewport. */
export async function click(app: App, x: number, y: number, times = 1): Promise<void> {
  const press: Action[] = []
  for (let i = 0; i < times; i++) press.push({ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 })
  await perform(app, [
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', x: round(x), y: round(y), origin: 'viewport', duration: 0 }, ...press],
    },
  ])
}

export const doubleClick = (app: App, x: number, y: number) => click(app, x, y, 2)

/** Whether some card's popup is open. */
export async function popupOpen(app: App): Promise<boolean> {
  return app.execute<boolean>(`return document.querySelector('.atom-card--open') !== null`)
}

/** Stored places of a session's atoms, by id. */
export async function storedPlaces(app: App, sessionId: string): Promise<Record<string, { x: number; y: number }>> {
  const rows = await dbSelect<{ id: string; x: number; y: number }>(app, 'SELECT id, x, y FROM atoms WHERE session_id = $1', [
    sessionId,
  ])
  return Object.fromEntries(rows.map((r) => [r.id, { x: r.x, y: r.y }]))
}

/** Waits until the view stops changing (smooth scrolls and frames settled). */
export async function settled(app: App): Promise<ViewState> {
  let last = ''
  let same = 0
  return eventually(async () => {
    const s = await viewState(app)
    const key = JSON.stringify(s)
    same = key === last ? same + 1 : 0
    last = key
    return same >= 2 ? s : null
  }, 15_000, 'a still view')
}

/** A point of the viewport over empty canvas (no card, no control), found by probing a grid. */
export async function emptyPoint(app: App): Promise<{ x: number; y: number }> {
  const p = await app.execute<{ x: number; y: number } | null>(`
    const el = document.querySelector('[data-testid="canvas"] .canvas')
    const r = el.getBoundingClientRect()
    for (let fy = 0.5; fy < 0.95; fy += 0.07)
      for (let fx = 0.15; fx < 0.85; fx += 0.05) {
        const x = Math.round(r.left + r.width * fx), y = Math.round(r.top + r.height * fy)
        const hit = document.elementFromPoint(x, y)
        if (hit && (hit === el || hit.classList.contains('canvas__sizer') || hit.classList.contains('canvas__field'))) return { x, y }
      }
    return null`)
  if (!p) throw new Error('no empty point on the canvas')
  return p
}

/** Runs one SQL statement on the program's database. */
export async function sqlExecute(app: App, query: string, values: unknown[]): Promise<void> {
  await dbExecute(app, query, values)
}

/** Stores a session (listed first: latest update) with the given atoms, written as the program writes them. */
export async function seedSession(
  app: App,
  session: { id: string; title: string; parserMode: string },
  atoms: { id: string; title: string; body: string; parent_id: string | null; raw_content: string; children_parsed: boolean; x: number; y: number }[],
): Promise<void> {
  const now = Date.now() + 1_000_000
  await sqlExecute(
    app,
    'INSERT INTO sessions (id, title, created_at, updated_at, pinned, token_count, origin, query, url, subtitle, parser_mode) VALUES ($1, $2, $3, $4, 0, 0, $5, NULL, NULL, NULL, $6)',
    [session.id, session.title, now, now, 'internal', session.parserMode],
  )
  for (const [i, a] of atoms.entries())
    await sqlExecute(
      app,
      'INSERT INTO atoms (id, title, body, parent_id, session_id, timestamp, noise, depth, raw_content, children_parsed, x, y, color, cluster, relevant) VALUES ($1, $2, $3, $4, $5, $6, 0, $7, $8, $9, $10, $11, NULL, 0, 0)',
      [a.id, a.title, a.body, a.parent_id, session.id, now + i, a.parent_id === null ? 0 : 1, a.raw_content, a.children_parsed ? 1 : 0, a.x, a.y],
    )
}
