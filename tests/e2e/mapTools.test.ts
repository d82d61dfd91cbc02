// The canvas's tools in the real window: a Skia cross-link with a note (its
// atom deleted and the deletion undone and redone), copy and paste through the clipboard tray (at the centre and as a child), and the empty
// canvas's "+ Create a blank atom". Every step is checked in kavri.db.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, freshProfile } from './harness'
import { cardOf, click, openPopup, popupAction, rowsWhen, select, typeInto } from './cardHelpers'
import { ctrlKey } from './mapHelpers'
import { exists, screenshot, sql, start, storeSession, textOf } from './mapToolsHelpers'

const SESSION = 'map-tools-session'
const A = 'map-tools-a'
const B = 'map-tools-b'
const C = 'map-tools-c'

describe('canvas tools', () => {
  const profile = freshProfile()
  let app: App

  beforeAll(async () => {
    // First start: schema and guides; then the map this test works on, opened by the next start.
    const first = await start(profile)
    try {
      await storeSession(first, SESSION, 'Canvas tools', [
        { id: A, title: 'Alpha root', parent: null, x: 0, y: 0 },
        { id: B, title: 'Beta child', parent: A, x: 0, y: 260 },
        { id: C, title: 'Gamma root', parent: null, x: 1200, y: 0 },
      ])
    } finally {
      await first.close()
    }
    app = await start(profile)
    for (const id of [A, B, C]) await app.waitFor(cardOf(id), 30_000)
  })
  afterAll(async () => {
    await app?.close()
  })

  const sessionAtoms = () =>
    select(app, 'SELECT id, title, parent_id, x, y FROM atoms WHERE session_id = $1 ORDER BY timestamp', [SESSION])

  it('links two cards on the Skia layer and keeps a note on the link', async () => {
    await click(app, '[data-action="skia"]')
    await eventually(() => exists(app, '.canvas--skia, [aria-pressed="true"][data-action="skia"]'), 10_000, 'the Skia layer')
    await click(app, cardOf(A))
    await click(app, cardOf(B))
    const [link] = await rowsWhen(app, 'SELECT id, from_id, to_id, note FROM skia_links WHERE session_id = $1', (r) => r.length === 1, [SESSION])
    expect(link).toMatchObject({ from_id: A, to_id: B, note: null })

    const dot = `[data-link-id="${link.id}"]`
    await click(app, dot)
    await app.waitFor('[data-testid="skia-popover"]')
    expect(await textOf(app, '.skia-popover__title')).toBe('Skia link')
    expect(await textOf(app, '.skia-popover__note')).toBe('No note')

    await click(app, '[data-testid="skia-popover"] [data-action="edit"]')
    await typeInto(app, '.skia-popover__area', 'Both <b>start</b> the same chain')
    await click(app, '[data-testid="skia-popover"] [data-action="save"]')
    await rowsWhen(app, 'SELECT note FROM skia_links WHERE id = $1', (r) => r[0]?.note === 'Both <b>start</b> the same chain', [link.id])
    expect(await textOf(app, '.skia-popover__note')).toBe('Both <b>start</b> the same chain')
    await screenshot(app, 'map-tools-skia-note')

    await click(app, '.skia-popover__close')
    await eventually(async () => !(await exists(app, '[data-testid="skia-popover"]')), 10_000, 'the pop-over to close')
    await click(app, dot)
    await app.waitFor('[data-testid="skia-popover"]')
    expect(await textOf(app, '.skia-popover__note')).toBe('Both <b>start</b> the same chain')
    await click(app, '.skia-popover__close')
    await click(app, '[data-action="skia"]')
  })

  it('deleting a linked card and undoing it brings the link back with its note; redo takes it away again', async () => {
    const linkOf = () => select(app, 'SELECT id, from_id, to_id, note FROM skia_links WHERE session_id = $1', [SESSION])
    const [link] = await linkOf()
    expect(link).toMatchObject({ from_id: A, to_id: B, note: 'Both <b>start</b> the same chain' })
    await openPopup(app, B)
    await popupAction(app, B, 'delete')
    await rowsWhen(app, 'SELECT id FROM atoms WHERE id = $1', (r) => r.length === 0, [B])
    await rowsWhen(app, 'SELECT id FROM skia_links WHERE session_id = $1', (r) => r.length === 0, [SESSION])

    await ctrlKey(app, 'z')
    await app.waitFor(cardOf(B))
    await rowsWhen(app, 'SELECT id FROM skia_links WHERE session_id = $1', (r) => r.length === 1, [SESSION])
    expect(await linkOf()).toEqual([link])
    // On screen too: the link's dot, and its note in the pop-over.
    await click(app, '[data-action="skia"]')
    const dot = `[data-link-id="${link.id}"]`
    await click(app, dot)
    await app.waitFor('[data-testid="skia-popover"]')
    expect(await textOf(app, '.skia-popover__note')).toBe('Both <b>start</b> the same chain')
    await screenshot(app, 'map-tools-link-undone')
    await click(app, '.skia-popover__close')
    await eventually(async () => !(await exists(app, '[data-testid="skia-popover"]')), 10_000, 'the pop-over to close')

    await ctrlKey(app, 'y')
    await rowsWhen(app, 'SELECT id FROM skia_links WHERE session_id = $1', (r) => r.length === 0, [SESSION])
    await eventually(async () => !(await exists(app, dot)), 10_000, 'the link to go from screen')
    await ctrlKey(app, 'z')
    await rowsWhen(app, 'SELECT id FROM skia_links WHERE session_id = $1', (r) => r.length === 1, [SESSION])
    await app.waitFor(dot)
    await click(app, '[data-action="skia"]')
  })

  it('copies a subtree and pastes it at the centre of the view and as a child of another card', async () => {
    await click(app, cardOf(A))
    await click(app, '[data-action="copy"]')
    await app.waitFor('[data-testid="clipboard-chip"]')
    expect(await textOf(app, '.clipboard-tray__title')).toBe('Alpha root')

    // At the centre: a new root with its child, one level step apart as copied.
    const centre = await app.execute<{ x: number; y: number }>(`
      const root = document.querySelector('[data-testid="canvas"]')
      const el = root.querySelector('.canvas')
      const zoom = Number(root.dataset.zoom)
      const [ox, oy] = root.dataset.origin.split(',').map(Number)
      return { x: (el.scrollLeft + el.clientWidth / 2) / zoom - ox, y: (el.scrollTop + el.clientHeight / 2) / zoom - oy }`)
    await click(app, '[data-testid="clipboard-chip"] [data-action="paste"]')
    const afterCentre = await rowsWhen(app, 'SELECT id FROM atoms WHERE session_id = $1', (r) => r.length === 5, [SESSION])
    expect(afterCentre).toHaveLength(5)
    const all = await sessionAtoms()
    const root = all.find((a) => a.title === 'Alpha root' && a.id !== A)!
    const child = all.find((a) => a.title === 'Beta child' && a.id !== B)!
    expect(root.parent_id).toBeNull()
    expect(Number(root.x)).toBeCloseTo(centre.x, 0)
    expect(Number(root.y)).toBeCloseTo(centre.y, 0)
    expect(child.parent_id).toBe(root.id)
    expect([Number(child.x) - Number(root.x), Number(child.y) - Number(root.y)]).toEqual([0, 260])
    await app.waitFor(cardOf(String(root.id)))

    // As a child of Gamma: arm the drop, click the card.
    await click(app, '[data-testid="clipboard-chip"] [data-action="drop"]')
    await eventually(() => exists(app, '[data-action="drop"][aria-pressed="true"]'), 10_000, 'the drop to be armed')
    await click(app, cardOf(C))
    const under = await rowsWhen(app, 'SELECT id, title, x, y FROM atoms WHERE parent_id = $1', (r) => r.length === 1, [C])
    expect(under[0].title).toBe('Alpha root')
    expect([Number(under[0].x), Number(under[0].y)]).toEqual([1200, 130])
    const [grandchild] = await rowsWhen(app, 'SELECT title FROM atoms WHERE parent_id = $1', (r) => r.length === 1, [under[0].id])
    expect(grandchild.title).toBe('Beta child')
    await eventually(async () => !(await exists(app, '[data-action="drop"][aria-pressed="true"]')), 10_000, 'the drop to end')
    await screenshot(app, 'map-tools-pasted')
  })

  it('an empty canvas offers "+ Create a blank atom", which makes a stored session and atom', async () => {
    await sql(app, 'DELETE FROM skia_links')
    await sql(app, 'DELETE FROM atoms')
    await sql(app, 'DELETE FROM sessions')
    await app.close()
    app = await start(profile)

    await app.waitFor('[data-testid="canvas-empty"]', 30_000)
    expect(
      await app.execute<string[]>(
        "return [...document.querySelectorAll('[data-testid=\"canvas-empty\"] p, [data-testid=\"canvas-empty\"] button')].map((e) => e.textContent.trim())",
      ),
    ).toEqual([
      'Type in the input below to create your first atom.',
      'Or use the Kavri Chrome extension to import any web page.',
      '+ Create a blank atom',
    ])
    await screenshot(app, 'map-tools-empty')

    await click(app, '[data-testid="canvas-empty"] button')
    const [session] = await rowsWhen(app, 'SELECT id, title, parser_mode FROM sessions', (r) => r.length === 1)
    expect(session).toMatchObject({ title: 'New session', parser_mode: 'manual' })
    const [atom] = await rowsWhen(app, 'SELECT id, title, parent_id FROM atoms WHERE session_id = $1', (r) => r.length === 1, [session.id])
    expect(atom).toMatchObject({ title: 'New atom', parent_id: null })
    await app.waitFor(cardOf(String(atom.id)))
    await eventually(async () => !(await exists(app, '[data-testid="canvas-empty"]')), 10_000, 'the empty state to go')
    await screenshot(app, 'map-tools-blank-atom')
  })
})
