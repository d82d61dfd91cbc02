// Gestures on the map that must not undo what the user is in the middle of: a
// pan keeps an open popup, a pending paste drop and a link source; a box of the
// far view takes the card's click rules; switching the Skia layer off drops a
// half-made link; a wheel over an open popup scrolls it while it can; a second
// click or Enter while the first is still being written starts nothing.
// Real WebDriver pointer, wheel and key input; results are read from kavri.db.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { type App, eventually, freshProfile } from './harness'
import { KEY, press, storeValue } from './appHelpers'
import { holdWriteLock } from './dbLock'
import { cardOf, click as clickOn, rowsWhen, select, typeInto } from './cardHelpers'
import { cardRect, click, dragBy, emptyPoint, settled, viewState, wheel, type Rect } from './mapHelpers'
import { exists, screenshot, sql, start, storeSession } from './mapToolsHelpers'
import { FAR_ZOOM } from '../../frontend/components/canvas/constants'

const SESSION = 'gestures-session'
const A = 'gestures-a'
const B = 'gestures-b'
const C = 'gestures-c'
const PLACES: Record<string, { x: number; y: number }> = { [A]: { x: 0, y: 0 }, [B]: { x: 400, y: 0 }, [C]: { x: 800, y: 0 } }
const LONG_BODY = Array.from({ length: 80 }, (_, i) => `Line ${i + 1} of a long body`).join('\n')

const centre = (r: Rect) => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 })
const ENTER = '\uE007'

describe('gestures on the map', () => {
  const profile = freshProfile()
  let app: App

  beforeAll(async () => {
    const first = await start(profile)
    try {
      await storeSession(first, SESSION, 'Gestures', [
        { id: A, title: 'Alpha', parent: null, ...PLACES[A] },
        { id: B, title: 'Beta', parent: null, ...PLACES[B] },
        { id: C, title: 'Gamma', parent: null, ...PLACES[C] },
      ])
      await sql(first, 'UPDATE atoms SET body = $1 WHERE id = $2', [LONG_BODY, A])
    } finally {
      await first.close()
    }
    app = await start(profile)
    for (const id of [A, B, C]) await app.waitFor(cardOf(id), 30_000)
    await settled(app)
  })
  afterAll(async () => {
    await app?.close()
  })

  const rectOf = (id: string) => eventually(() => cardRect(app, id), 10_000, `card ${id}`)
  const popupOpen = () => exists(app, '.atom-card--open')
  const dropArmed = () => exists(app, '[data-action="drop"][aria-pressed="true"]')
  const linkSource = () => storeValue<string | null>(app, 'skia', 's.linkSourceId')
  const childrenOf = (id: string) => select(app, 'SELECT id, title FROM atoms WHERE parent_id = $1', [id])
  const childrenInMemory = (id: string) => storeValue<number>(app, 'atoms', `s.atoms.filter((a) => a.parent_id === '${id}').length`)
  /** Every database operation the page started has ended: the page marks it on its root. */
  const databaseIdle = () => app.waitFor('.app[data-db-busy="false"]', 10_000)
  const linkBetween = (a: string, b: string) =>
    select(app, 'SELECT id FROM skia_links WHERE (from_id = $1 AND to_id = $2) OR (from_id = $2 AND to_id = $1)', [a, b])
  const skiaOn = () => exists(app, '[data-action="skia"][aria-pressed="true"]')
  async function setSkia(on: boolean) {
    if ((await skiaOn()) === on) return
    await clickOn(app, '[data-action="skia"]')
    await eventually(async () => (await skiaOn()) === on, 10_000, `the Skia layer ${on ? 'on' : 'off'}`)
  }
  async function clickCard(id: string) {
    const c = centre(await rectOf(id))
    await click(app, c.x, c.y)
  }
  /** Pans by dragging empty canvas, and checks that the view moved. */
  async function pan() {
    const s0 = await settled(app)
    const p = await emptyPoint(app)
    await dragBy(app, p, { x: p.x - 60, y: p.y - 30 })
    const s1 = await settled(app)
    expect(s1.scrollLeft - s0.scrollLeft).toBeCloseTo(60, 0)
  }
  /** Arms a paste drop of the atom's subtree, copying it first when the clipboard is empty. */
  async function armDrop(id: string) {
    if (!(await exists(app, '[data-testid="clipboard-chip"]'))) {
      await clickCard(id)
      await clickOn(app, `${cardOf(id)} .atom-popup [data-action="copy"]`)
    }
    await clickOn(app, '[data-testid="clipboard-chip"] [data-action="drop"]')
    await eventually(dropArmed, 10_000, 'the drop to be armed')
  }

  // Each test starts from the same view: the layer off, no drop, nothing active, the map fitted.
  beforeEach(async () => {
    await setSkia(false)
    if (await dropArmed()) await press(app, KEY.Escape)
    await clickOn(app, '.app-header__brand')
    await clickOn(app, '[data-action="fit"]')
    await eventually(async () => (await viewState(app)).zoom === 0.8, 10_000, 'the fit zoom')
    await settled(app)
  })

  it('a pan keeps the open popup; a plain click on the background still closes it', async () => {
    await clickCard(B)
    await eventually(popupOpen, 10_000, 'the popup')
    await pan()
    expect(await popupOpen()).toBe(true)
    const p = await emptyPoint(app)
    await click(app, p.x, p.y)
    await eventually(async () => !(await popupOpen()), 10_000, 'the popup to close')
  })

  it('a pan keeps the pending paste drop: the next card click pastes under it', async () => {
    await armDrop(B)
    await pan()
    expect(await dropArmed()).toBe(true)
    await clickCard(C)
    const [pasted] = await rowsWhen(app, 'SELECT id, title FROM atoms WHERE parent_id = $1', (r) => r.length === 1, [C])
    expect(pasted.title).toBe('Beta')
    await eventually(async () => !(await dropArmed()), 10_000, 'the drop to end')
  })

  it('a pan keeps the link source on the Skia layer: the next card click links', async () => {
    await setSkia(true)
    await clickCard(A)
    await eventually(async () => (await linkSource()) === A, 10_000, 'the link source')
    await pan()
    expect(await linkSource()).toBe(A)
    await clickCard(B)
    await rowsWhen(app, 'SELECT id FROM skia_links WHERE from_id = $1 AND to_id = $2', (r) => r.length === 1, [A, B])
    expect(await linkSource()).toBeNull()
    await setSkia(false)
  })

  it('switching the Skia layer off drops the link source, its ring and its rubber line', async () => {
    await setSkia(true)
    await clickCard(A)
    await app.waitFor(`${cardOf(A)}.atom-card--link-source`)
    // The pointer, moved without a press, pulls the rubber line from the source.
    const p = await emptyPoint(app)
    await app.request('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', x: Math.round(p.x), y: Math.round(p.y), origin: 'viewport', duration: 0 },
            { type: 'pointerMove', x: Math.round(p.x) + 20, y: Math.round(p.y), origin: 'viewport', duration: 50 },
          ],
        },
      ],
    })
    await app.request('DELETE', '/actions')
    await eventually(() => exists(app, '[data-testid="canvas-rubber"]'), 10_000, 'the rubber line')
    await setSkia(false)
    await eventually(async () => (await linkSource()) === null, 10_000, 'no link source')
    expect(await exists(app, '.atom-card--link-source')).toBe(false)
    expect(await exists(app, '[data-testid="canvas-rubber"]')).toBe(false)
    // Back on, a card click starts a new link instead of ending the old one.
    await setSkia(true)
    await clickCard(C)
    await eventually(async () => (await linkSource()) === C, 10_000, 'the new link source')
    expect(await linkBetween(A, C)).toEqual([])
    await clickCard(C)
    await eventually(async () => (await linkSource()) === null, 10_000, 'the source cleared')
    await setSkia(false)
  })

  it('a wheel over an open popup scrolls it while it can, and zooms the map otherwise', async () => {
    await clickCard(A)
    await eventually(popupOpen, 10_000, 'the popup')
    const popup = () =>
      app.execute<{ rect: Rect; top: number; max: number }>(`const el = document.querySelector('.atom-card--open .atom-popup')
        const r = el.getBoundingClientRect()
        return { rect: { left: r.left, top: r.top, width: r.width, height: r.height }, top: el.scrollTop, max: el.scrollHeight - el.clientHeight }`)
    const first = await popup()
    expect(first.max).toBeGreaterThan(0)
    expect(first.top).toBe(0)
    const at = centre(first.rect)
    const zoom0 = (await settled(app)).zoom

    await wheel(app, at.x, at.y, 120, 1)
    await eventually(async () => (await popup()).top > 0, 10_000, 'the popup to scroll')
    expect((await settled(app)).zoom).toBe(zoom0)
    await screenshot(app, 'gestures-popup-scrolled')

    // At its bottom the popup cannot scroll further down: the wheel zooms.
    await app.execute(`const el = document.querySelector('.atom-card--open .atom-popup'); el.scrollTop = el.scrollHeight`)
    const bottom = await popup()
    await wheel(app, centre(bottom.rect).x, centre(bottom.rect).y, 120, 1)
    const zoomed = await eventually(async () => {
      const s = await viewState(app)
      return s.zoom < zoom0 ? s : null
    }, 10_000, 'the map to zoom out')
    expect(zoomed.zoom).toBeCloseTo(zoom0 - 0.08, 10)
    const p = await emptyPoint(app)
    await click(app, p.x, p.y)
    await eventually(async () => !(await popupOpen()), 10_000, 'the popup to close')
  })

  it('far out, a click on a box pastes under it, or picks the link ends on the Skia layer, before it opens the popup', async () => {
    await armDrop(B)
    // Nothing active or open, so every atom is drawn as a box.
    await clickOn(app, '.app-header__brand')
    const s0 = await settled(app)
    const p0 = { x: s0.box.left + s0.box.width / 2, y: s0.box.top + s0.box.height / 2 }
    await wheel(app, p0.x, p0.y, 120, 4)
    const s = await eventually(async () => {
      const v = await settled(app)
      return v.zoom < FAR_ZOOM ? v : null
    }, 10_000, 'the far view')
    expect(await exists(app, '.canvas-card')).toBe(false)
    /** A point inside the box of an atom, on screen. */
    const boxPoint = (id: string) => ({
      x: s.box.left + (PLACES[id].x + s.origin.x + 40) * s.zoom - s.scrollLeft,
      y: s.box.top + (PLACES[id].y + s.origin.y + 15) * s.zoom - s.scrollTop,
    })
    const clickBox = async (id: string) => {
      const p = boxPoint(id)
      await click(app, p.x, p.y)
    }

    // A pending drop: the click pastes under the box's atom.
    const before = (await childrenOf(A)).length
    expect(await dropArmed()).toBe(true)
    await clickBox(A)
    const under = await rowsWhen(app, 'SELECT id, title FROM atoms WHERE parent_id = $1', (r) => r.length === before + 1, [A])
    expect(under.map((r) => r.title)).toContain('Beta')
    await eventually(async () => !(await dropArmed()), 10_000, 'the drop to end')
    expect(await storeValue(app, 'atoms', 's.expandedAtomId')).toBeNull()

    // The Skia layer: the first box is the source, the second the target.
    await setSkia(true)
    await clickBox(B)
    await eventually(async () => (await linkSource()) === B, 10_000, 'the link source')
    await clickBox(C)
    await rowsWhen(app, 'SELECT id FROM skia_links WHERE from_id = $1 AND to_id = $2', (r) => r.length === 1, [B, C])
    expect(await linkSource()).toBeNull()
    expect(await storeValue(app, 'atoms', 's.expandedAtomId')).toBeNull()
    await setSkia(false)

    // Otherwise the box opens like its card.
    await clickBox(C)
    await eventually(async () => (await storeValue(app, 'atoms', 's.expandedAtomId')) === C, 10_000, 'the popup of the box')
    await screenshot(app, 'gestures-far-box-open')

    // Dragging a box moves its atom and opens nothing.
    await clickOn(app, '.app-header__brand')
    await eventually(async () => !(await exists(app, '.canvas-card')), 10_000, 'only boxes again')
    const from = boxPoint(B)
    await dragBy(app, from, { x: from.x, y: from.y + 40 })
    // The move is written on release, after the click of that release was handled.
    await rowsWhen(app, 'SELECT y FROM atoms WHERE id = $1', (r) => Number(r[0]?.y) > PLACES[B].y + 30, [B])
    expect(await storeValue(app, 'atoms', 's.expandedAtomId')).toBeNull()
  })

  const lockDatabase = () => holdWriteLock(profile)

  it('a double click on a card while a drop is pending pastes once', async () => {
    const before = (await childrenOf(B)).length
    await armDrop(B)
    const steps = await storeValue<number>(app, 'history', 's._cursor')
    const c = centre(await rectOf(B))
    const release = await lockDatabase()
    try {
      await click(app, c.x, c.y, 2)
      // A paste puts its copy on the map at once; its write waits for the lock.
      await eventually(async () => (await childrenInMemory(B)) > before, 10_000, 'the pasted copy on the map')
    } finally {
      await release()
    }
    await rowsWhen(app, 'SELECT id FROM atoms WHERE parent_id = $1', (r) => r.length > before, [B])
    await eventually(async () => !(await dropArmed()), 10_000, 'the drop to end')
    // Once the drop has ended no click pastes; a second paste would have put its copy on the map by then.
    await databaseIdle()
    expect(await childrenInMemory(B)).toBe(before + 1)
    expect(await childrenOf(B)).toHaveLength(before + 1)
    expect(await storeValue<number>(app, 'history', 's._cursor')).toBe(steps + 1)
  })

  it('Enter pressed twice in the title field saves the edit once', async () => {
    await clickCard(C)
    await clickOn(app, `${cardOf(C)} .atom-popup [data-action="edit"]`)
    await typeInto(app, `${cardOf(C)} .editor__title`, 'Gamma renamed')
    const steps = await storeValue<number>(app, 'history', 's._cursor')
    // The second press comes while the edit of the first is being written.
    const release = await lockDatabase()
    try {
      await press(app, ENTER)
      await press(app, ENTER)
      // The first save is under way, its write waiting for the lock: the editor marks it.
      await eventually(() => exists(app, `${cardOf(C)} [data-action="save"]:disabled`), 10_000, 'the edit being saved')
    } finally {
      await release()
    }
    await rowsWhen(app, 'SELECT title FROM atoms WHERE id = $1', (r) => r[0]?.title === 'Gamma renamed', [C])
    await eventually(async () => !(await exists(app, `${cardOf(C)} .editor__title`)), 10_000, 'the editor to close')
    // A second save would still be writing, its undo step to follow its write.
    await databaseIdle()
    expect(await storeValue<number>(app, 'history', 's._cursor')).toBe(steps + 1)
  })
})
