// The atom card through the real window, on the seeded welcome guide: edit,
// inserts, deletes, colours and their propagation, fold, fan and head mode,
// each checked on the screen and in kavri.db.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch } from './harness'
import {
  KEY,
  cardOf,
  cardShown,
  click,
  guideAtom,
  openPopup,
  popupAction,
  pressKeys,
  rowsWhen,
  select,
  shot,
  typeInto,
} from './cardHelpers'

const W = (n: number) => guideAtom(1, n)
const ROOT = W(1)
const MOVE_AROUND = W(3)
const FOCUS = W(5)
const FOLD_BRANCHES = W(6)
const WHERE_NEXT = W(8)
const TRY_HEAD = W(9)
const FOLD_ME = W(10)

const atomRow = async (app: App, id: string) =>
  (await select(app, 'SELECT id, title, body, parent_id, depth, color, cluster FROM atoms WHERE id = $1', [id]))[0]

describe('atom card in the real window', () => {
  let app: App

  beforeAll(async () => {
    app = await launch()
    await app.waitFor('[data-started="true"]', 60_000)
    await app.waitFor(cardOf(ROOT), 60_000)
  })
  afterAll(async () => {
    await app?.close()
  })

  it('a click opens the popup; Edit saves the trimmed title and body', async () => {
    await openPopup(app, MOVE_AROUND)
    await shot(app, 'card-popup')
    await popupAction(app, MOVE_AROUND, 'edit')
    await typeInto(app, `${cardOf(MOVE_AROUND)} .editor__title`, '  Pan and zoom  ')
    await typeInto(app, `${cardOf(MOVE_AROUND)} .editor__body`, 'Drag the background.')
    await shot(app, 'card-editor')
    await popupAction(app, MOVE_AROUND, 'save')
    await rowsWhen(app, 'SELECT title, body FROM atoms WHERE id = $1', (r) => r[0]?.title === 'Pan and zoom', [MOVE_AROUND])
    expect(await atomRow(app, MOVE_AROUND)).toMatchObject({ title: 'Pan and zoom', body: 'Drag the background.' })
    await eventually(
      async () => (await app.execute<string>('return document.querySelector(arguments[0]).textContent', `${cardOf(MOVE_AROUND)} .atom-card__title`)) === 'Pan and zoom',
      20_000,
      'the new title on the card',
    )
    await click(app, `${cardOf(MOVE_AROUND)} .popup-normal__close`)
  })

  it('Insert › Child opens the new atom in its editor; Enter stores its title under the parent', async () => {
    await openPopup(app, FOLD_ME)
    await popupAction(app, FOLD_ME, 'insert')
    await popupAction(app, FOLD_ME, 'child')
    const [made] = await rowsWhen(app, 'SELECT id, title, depth FROM atoms WHERE parent_id = $1', (r) => r.length === 1, [FOLD_ME])
    expect(made.title).toBe('New atom')
    const id = String(made.id)
    await app.waitFor(`${cardOf(id)} .editor__title`, 20_000)
    await typeInto(app, `${cardOf(id)} .editor__title`, 'A child of Fold me')
    await pressKeys(app, [KEY.enter])
    await rowsWhen(app, 'SELECT title FROM atoms WHERE id = $1', (r) => r[0]?.title === 'A child of Fold me', [id])
    expect(Number((await atomRow(app, id)).depth)).toBe(Number((await atomRow(app, FOLD_ME)).depth) + 1)
  })

  it('Insert › Above puts a new atom between the atom and its parent', async () => {
    await openPopup(app, TRY_HEAD)
    await popupAction(app, TRY_HEAD, 'insert')
    await popupAction(app, TRY_HEAD, 'above')
    const [made] = await rowsWhen(app, 'SELECT id, parent_id FROM atoms WHERE parent_id = $1 AND title = $2', (r) => r.length === 1, [FOCUS, 'New atom'])
    await rowsWhen(app, 'SELECT parent_id FROM atoms WHERE id = $1', (r) => r[0]?.parent_id === made.id, [TRY_HEAD])
    // Escape leaves the new atom as it is.
    await app.waitFor(`${cardOf(String(made.id))} .editor__title`, 20_000)
    await pressKeys(app, [KEY.escape])
    await app.waitFor(`${cardOf(String(made.id))} .atom-popup[data-mode="normal"]`)
    expect((await atomRow(app, String(made.id))).title).toBe('New atom')
  })

  it('Intercalate puts a new atom between the atom and all its children; Keep chain takes it out again', async () => {
    await openPopup(app, FOLD_BRANCHES)
    await popupAction(app, FOLD_BRANCHES, 'insert')
    await popupAction(app, FOLD_BRANCHES, 'intercalate')
    const [mid] = await rowsWhen(app, 'SELECT id FROM atoms WHERE parent_id = $1', (r) => r.length === 1 && r[0].id !== FOLD_ME, [FOLD_BRANCHES])
    const midId = String(mid.id)
    await rowsWhen(app, 'SELECT parent_id FROM atoms WHERE id = $1', (r) => r[0]?.parent_id === midId, [FOLD_ME])
    await typeInto(app, `${cardOf(midId)} .editor__title`, 'Between')
    await pressKeys(app, [KEY.enter])
    await rowsWhen(app, 'SELECT title FROM atoms WHERE id = $1', (r) => r[0]?.title === 'Between', [midId])

    await click(app, `${cardOf(midId)} .popup-normal__close`)
    await openPopup(app, midId)
    await popupAction(app, midId, 'delete')
    await app.waitFor(`${cardOf(midId)} .atom-popup[data-mode="delete"]`)
    await shot(app, 'card-delete-confirm')
    await popupAction(app, midId, 'keep-chain')
    await rowsWhen(app, 'SELECT id FROM atoms WHERE id = $1', (r) => r.length === 0, [midId])
    expect((await atomRow(app, FOLD_ME)).parent_id).toBe(FOLD_BRANCHES)
    await eventually(async () => !(await cardShown(app, midId)), 20_000, 'the deleted card to go')
  })

  it('Delete on a leaf deletes at once; Delete all removes a whole branch', async () => {
    await openPopup(app, WHERE_NEXT)
    await popupAction(app, WHERE_NEXT, 'delete')
    await rowsWhen(app, 'SELECT id FROM atoms WHERE id = $1', (r) => r.length === 0, [WHERE_NEXT])

    await openPopup(app, FOCUS)
    await popupAction(app, FOCUS, 'delete')
    await popupAction(app, FOCUS, 'delete-all')
    await rowsWhen(app, 'SELECT id FROM atoms WHERE id IN ($1, $2)', (r) => r.length === 0, [FOCUS, TRY_HEAD])
    await eventually(async () => !(await cardShown(app, TRY_HEAD)), 20_000, 'the branch to go')
  })

  it('a swatch colours the atom; the propagation fades it down the tree', async () => {
    await openPopup(app, ROOT)
    await popupAction(app, ROOT, 'colors')
    await click(app, `${cardOf(ROOT)} .palette__swatch[title="Azure"]`)
    await rowsWhen(app, 'SELECT color FROM atoms WHERE id = $1', (r) => r[0]?.color === '#2b7fd4', [ROOT])
    await openPopup(app, ROOT)
    await popupAction(app, ROOT, 'colors')
    await click(app, `${cardOf(ROOT)} .palette__propagate`)
    await rowsWhen(app, 'SELECT color FROM atoms WHERE id = $1', (r) => r[0]?.color === 'rgba(43,127,212,0.52)', [FOLD_ME])
    expect((await atomRow(app, FOLD_BRANCHES)).color).toBe('rgba(43,127,212,0.72)')
    await shot(app, 'card-propagated')
    await click(app, `${cardOf(ROOT)} .popup-normal__close`)

    // The propagation is one undo step; redo brings it back.
    await pressKeys(app, [KEY.ctrl, 'z'])
    await rowsWhen(app, 'SELECT color FROM atoms WHERE id = $1', (r) => r[0]?.color === null, [FOLD_ME])
    expect((await atomRow(app, FOLD_BRANCHES)).color).toBeNull()
    expect((await atomRow(app, ROOT)).color).toBe('#2b7fd4')
    await pressKeys(app, [KEY.ctrl, KEY.shift, 'Z'])
    await rowsWhen(app, 'SELECT color FROM atoms WHERE id = $1', (r) => r[0]?.color === 'rgba(43,127,212,0.52)', [FOLD_ME])
  })

  it('the fold button hides and shows the branch', async () => {
    expect(await cardShown(app, FOLD_ME)).toBe(true)
    await click(app, `${cardOf(FOLD_BRANCHES)} .atom-card__fold`)
    await eventually(async () => !(await cardShown(app, FOLD_ME)), 20_000, 'the folded child to go')
    await click(app, `${cardOf(FOLD_BRANCHES)} .atom-card__fold`)
    await app.waitFor(cardOf(FOLD_ME), 20_000)
  })

  it('the layout button fans the children and stores the flag', async () => {
    await click(app, `${cardOf(ROOT)} .atom-card__layout`)
    await rowsWhen(app, 'SELECT cluster FROM atoms WHERE id = $1', (r) => r[0]?.cluster === 1, [ROOT])
    await app.waitFor(`${cardOf(ROOT)} .atom-card__layout[title="Column layout"]`)
    await shot(app, 'card-fanned')
    await click(app, `${cardOf(ROOT)} .atom-card__layout`)
    await rowsWhen(app, 'SELECT cluster FROM atoms WHERE id = $1', (r) => r[0]?.cluster === 0, [ROOT])
  })

  it('Set head shows only the atom and its subtree; Head ends it', async () => {
    await openPopup(app, FOLD_BRANCHES)
    await popupAction(app, FOLD_BRANCHES, 'head')
    await eventually(async () => !(await cardShown(app, ROOT)), 20_000, 'the root to step aside')
    expect(await cardShown(app, FOLD_ME)).toBe(true)
    await app.waitFor(`${cardOf(FOLD_BRANCHES)} .atom-card__head-mark`)
    await shot(app, 'card-head')
    await openPopup(app, FOLD_BRANCHES)
    await popupAction(app, FOLD_BRANCHES, 'head')
    await app.waitFor(cardOf(ROOT), 20_000)
  })

  it('Copy, then a click on another card while the drop is pending, pastes the subtree under it', async () => {
    await openPopup(app, FOLD_ME)
    await popupAction(app, FOLD_ME, 'copy')
    await click(app, '[title="Paste as child of a specific atom"]')
    await app.waitFor('.atom-card--drop')
    await click(app, `${cardOf(MOVE_AROUND)} .atom-card__title`)
    const [copy] = await rowsWhen(app, 'SELECT id FROM atoms WHERE parent_id = $1 AND title = $2', (r) => r.length === 1, [MOVE_AROUND, 'Fold me'])
    await rowsWhen(app, 'SELECT id FROM atoms WHERE parent_id = $1 AND title = $2', (r) => r.length === 1, [copy.id, 'A child of Fold me'])
    await eventually(async () => (await app.execute<number>("return document.querySelectorAll('.atom-card--drop').length")) === 0, 20_000, 'the drop to end')
    expect(await cardShown(app, String(copy.id))).toBe(true)
  })

  it('in touch mode the card and popup controls are at least 36 px', async () => {
    await app.execute("document.documentElement.setAttribute('data-touch', '')")
    try {
      await openPopup(app, ROOT)
      const sizes = await app.execute<Record<string, number[]>>(
        `const box = (s) => { const r = document.querySelector(s).getBoundingClientRect(); return [r.width, r.height] }
         const card = arguments[0]
         const action = getComputedStyle(document.querySelector(card + ' .atom-action'))
         return { fold: box(card + ' .atom-card__fold'), close: box(card + ' .popup-normal__close'),
           action: [parseFloat(action.minHeight), parseFloat(action.fontSize), parseFloat(action.paddingTop), parseFloat(action.paddingLeft)] }`,
        cardOf(ROOT),
      )
      await shot(app, 'card-touch')
      const zoom = await app.execute<number>("return Number(document.querySelector('[data-testid=\"canvas\"]')?.dataset.zoom ?? 1)")
      for (const [w, h] of [sizes.fold, sizes.close]) {
        expect(w / zoom).toBeGreaterThanOrEqual(35.5)
        expect(h / zoom).toBeGreaterThanOrEqual(35.5)
      }
      expect(sizes.action).toEqual([36, 12, 9, 14])
      await click(app, `${cardOf(ROOT)} .popup-normal__close`)
    } finally {
      await app.execute("document.documentElement.removeAttribute('data-touch')")
    }
  })

  it('the popup opens above a card near the canvas bottom, and stays inside the window at the right edge', async () => {
    // Scroll so that the root card stands 30 px above the canvas bottom, its right edge 40 px past the window.
    const place = () =>
      app.execute<{ card: DOMRect; popup: DOMRect; canvasBottom: number; width: number }>(
        `const card = document.querySelector(arguments[0])
         const popup = card.querySelector('.atom-popup')
         const canvas = document.querySelector('[data-testid="canvas"] .canvas')
         return { card: card.getBoundingClientRect().toJSON(), popup: popup.getBoundingClientRect().toJSON(),
           canvasBottom: canvas.getBoundingClientRect().bottom, width: window.innerWidth }`,
        cardOf(ROOT),
      )
    await app.execute(
      `const card = document.querySelector(arguments[0]).getBoundingClientRect()
       const canvas = document.querySelector('[data-testid="canvas"] .canvas')
       const box = canvas.getBoundingClientRect()
       canvas.scrollTop += card.bottom - (box.bottom - 30)
       canvas.scrollLeft += card.right - (window.innerWidth + 40)`,
      cardOf(ROOT),
    )
    await openPopup(app, ROOT)
    const at = await eventually(async () => {
      const p = await place()
      return p.popup.bottom <= p.card.top ? p : null
    }, 20_000, 'the popup above its card')
    expect(at.card.top - at.popup.bottom).toBeGreaterThan(0)
    expect(at.popup.right).toBeLessThanOrEqual(at.width - 8 + 1)
    expect(at.popup.right).toBeGreaterThan(at.width - 8 - 2)
    await shot(app, 'card-popup-edges')
    await click(app, `${cardOf(ROOT)} .popup-normal__close`)
  })

  it('a blank atom in a new session opens in its editor and keeps the typed title', async () => {
    await click(app, 'button[aria-label="New session"]')
    await click(app, '.empty-state__btn', 30_000)
    await app.waitFor('.atom-card .editor__title', 20_000)
    await typeInto(app, '.atom-card .editor__title', 'My first atom')
    await pressKeys(app, [KEY.enter])
    const [row] = await rowsWhen(app, 'SELECT parent_id, depth, session_id FROM atoms WHERE title = $1', (r) => r.length === 1, ['My first atom'])
    expect(row).toMatchObject({ parent_id: null, depth: 0 })
    expect(row.session_id).not.toBe('guide-welcome')
    await app.waitFor('.atom-card .atom-popup[data-mode="normal"]')
  })
})
