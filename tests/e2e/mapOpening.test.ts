// How a map opens, in the real window (1280 × 860): a page of two levels opens
// with the titles of its first rows drawn and no card standing on another; a
// whole book opens readable at its root, not as boxes of the far view; "⊡"
// afterwards still fits every card that can be fitted.
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { FAR_ZOOM, FIT_ZOOM, ZOOM_MIN } from '../../frontend/components/canvas/constants'
import { click, importAs, saveScreenshot, storeValue } from './appHelpers'
import { type App, eventually, launch, repoRoot } from './harness'
import { pageBundle } from './pageBundle'
import { ctrlKey, settled, storedPlaces, type Rect } from './mapHelpers'

const BOOK = join(repoRoot, '../shared/data/rust-book-print.html')

/**
 * A page of six chapters of three sections under its title: one column of 26
 * cards (the page title, its heading, chapters and sections), too tall to fit readable. Each chapter opens with a paragraph that its
 * card shows on two lines, taller than the column's row step.
 */
const CHAPTERS = ['Currents', 'Tides', 'Reefs', 'Trenches', 'Coasts', 'Ice']
const SECTIONS = (c: string) => [`${c} at dawn`, `${c} in winter`, `Charting ${c.toLowerCase()}`]
const TITLE = 'Atlas of the open sea'
const TWO_LEVELS = `<html><body><h1>${TITLE}</h1>${CHAPTERS.map(
  (c) =>
    `<h2>${c}</h2><p>${c} are read from the logs of many ships over long years of sailing, and each of them tells a story of its own.</p>${SECTIONS(c)
      .map((s) => `<h3>${s}</h3><p>What ${s.toLowerCase()} shows.</p>`)
      .join('')}`,
).join('')}</body></html>`

interface Drawn {
  id: string
  title: string
  box: Rect
}

/** Every drawn card (its wrapper's box on screen) and the map's visible area. */
const drawnCards = (app: App) =>
  app.execute<{ cards: Drawn[]; view: Rect; far: string; zoom: number }>(`
    const root = document.querySelector('[data-testid="canvas"]')
    const el = root.querySelector('.canvas')
    const v = el.getBoundingClientRect()
    const view = { left: v.left, top: v.top, width: el.clientWidth, height: el.clientHeight }
    const cards = [...document.querySelectorAll('.canvas-card')].map((c) => {
      const r = c.getBoundingClientRect()
      return { id: c.dataset.atomId, title: c.querySelector('.atom-card__title')?.textContent.trim() ?? '',
        box: { left: r.left, top: r.top, width: r.width, height: r.height } }
    })
    return { cards, view, far: el.dataset.far, zoom: Number(root.dataset.zoom) }`)

/** Whether a title's text is drawn wholly inside the visible area. */
const titleInView = (app: App, title: string) =>
  app.execute<boolean>(
    `const el = document.querySelector('[data-testid="canvas"] .canvas')
     const b = el.getBoundingClientRect()
     return [...document.querySelectorAll('.atom-card__title')].some((t) => {
       if (t.textContent.trim() !== arguments[0]) return false
       const r = t.getBoundingClientRect()
       return r.width > 0 && r.left >= b.left && r.top >= b.top && r.right <= b.left + el.clientWidth && r.bottom <= b.top + el.clientHeight
     })`,
    title,
  )

const inside = (r: Rect, v: Rect) => r.left >= v.left - 0.5 && r.top >= v.top - 0.5 && r.left + r.width <= v.left + v.width + 0.5 && r.top + r.height <= v.top + v.height + 0.5

/** The pairs of drawn cards whose boxes share more than a pixel each way. */
function overlaps(cards: Drawn[]): string[] {
  const out: string[] = []
  for (let i = 0; i < cards.length; i++)
    for (let j = i + 1; j < cards.length; j++) {
      const a = cards[i].box
      const b = cards[j].box
      const across = Math.min(a.left + a.width, b.left + b.width) - Math.max(a.left, b.left)
      const down = Math.min(a.top + a.height, b.top + b.height) - Math.max(a.top, b.top)
      if (across > 1 && down > 1) out.push(`"${cards[i].title}" on "${cards[j].title}"`)
    }
  return out
}

/** The map's root on screen: the session's atom without a parent. */
const rootOf = (app: App) =>
  storeValue<{ id: string; title: string }>(
    app,
    'atoms',
    `(() => { const id = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('sessions').activeSessionId
      const r = s.atoms.find((a) => a.parent_id === null && a.session_id === id); return { id: r.id, title: r.title } })()`,
  )

/** The drawn cards whose height differs from the one the layout works out from their text by more than a pixel. */
async function heightsAmiss(app: App, script: string): Promise<string[]> {
  await app.execute(script)
  const rows = await app.execute<{ title: string; drawn: number; worked: number }[]>('return window.__kavriCardHeights.compare()')
  expect(rows.length).toBeGreaterThan(0)
  return rows.filter((r) => Math.abs(r.drawn - r.worked) > 1).map((r) => `"${r.title}": drawn ${r.drawn}, worked out ${r.worked}`)
}

describe('a map as it opens', () => {
  let app: App
  let heights: string
  beforeAll(async () => {
    heights = await pageBundle('tests/e2e/cardHeightInPage.ts', 'kavriCardHeights')
    app = await launch()
    await app.waitFor('[data-started="true"]', 30_000)
  })
  afterAll(async () => {
    await app?.close()
  })

  it('opens a page of two levels with the titles of its first rows drawn and no card on another', async () => {
    await importAs(app, { html: TWO_LEVELS, source_url: 'https://example.org/sea', source_title: TITLE }, 'syntactic')
    const firstRows = [TITLE, CHAPTERS[0], ...SECTIONS(CHAPTERS[0]), CHAPTERS[1]]
    for (const title of firstRows) await eventually(() => titleInView(app, title), 15_000, `the title "${title}" in view`)
    await settled(app)
    const opened = await drawnCards(app)
    await saveScreenshot(app, 'map-opening-two-levels')
    expect(opened.far).toBe('false')
    expect(opened.zoom).toBe(FIT_ZOOM)
    expect(overlaps(opened.cards)).toEqual([])
    // The heights the cards were placed by are the ones they are drawn with.
    expect(await heightsAmiss(app, heights)).toEqual([])
    const total = await storeValue<number>(app, 'atoms', 's.atoms.filter((a) => a.session_id === s.atoms.at(-1).session_id).length')
    expect(total).toBe(26)

    // "⊡" fits every card, in the far view: each card's box (as it was drawn) inside the visible area.
    const drawnHeight = Object.fromEntries(opened.cards.map((c) => [c.id, c.box.height / opened.zoom]))
    await click(app, '[data-action="fit"]')
    await settled(app)
    const fitted = await app.execute<{ outside: string[]; zoom: number; cards: number }>(
      `const root = document.querySelector('[data-testid="canvas"]')
       const el = root.querySelector('.canvas')
       const zoom = Number(root.dataset.zoom)
       const [ox, oy] = root.dataset.origin.split(',').map(Number)
       const atoms = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('atoms')
       const session = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('sessions').activeSessionId
       const outside = []
       let cards = 0
       for (const a of atoms.atoms) {
         if (a.session_id !== session) continue
         cards++
         const p = atoms.positions.get(a.id)
         const left = (p.x + ox) * zoom - el.scrollLeft, top = (p.y + oy) * zoom - el.scrollTop
         const h = (arguments[0][a.id] ?? 80) * zoom
         if (left < 0 || top < 0 || left + 260 * zoom > el.clientWidth || top + h > el.clientHeight) outside.push(a.title)
       }
       return { outside, zoom, cards }`,
      drawnHeight,
    )
    await saveScreenshot(app, 'map-opening-two-levels-fitted')
    expect(fitted.cards).toBe(26)
    expect(fitted.outside).toEqual([])
    expect(fitted.zoom).toBeLessThan(FAR_ZOOM)
  })

  it('moves cards apart once drawn taller than their text made them out to be, as part of the import', async () => {
    // Titles drawn larger than the card's own style: every worked-out height is too low.
    await app.execute(`const st = document.createElement('style'); st.id = 'tall-titles'
      st.textContent = '.atom-card__title { font-size: 26px !important; line-height: 1.4 !important; }'
      document.head.appendChild(st)`)
    try {
      await importAs(app, { html: TWO_LEVELS, source_url: 'https://example.org/sea-again', source_title: 'Sea again' }, 'syntactic')
      await eventually(() => titleInView(app, CHAPTERS[0]), 15_000, 'the first chapter in view')
      await settled(app)
      const drawn = await eventually(async () => {
        const d = await drawnCards(app)
        return d.cards.length > 5 && overlaps(d.cards).length === 0 ? d : null
      }, 10_000, 'the cards moved apart')
      await saveScreenshot(app, 'map-opening-taller-than-worked-out')
      expect(drawn.cards.length).toBeGreaterThan(5)
      // The places they were moved to are stored.
      const session = await storeValue<string>(app, 'sessions', 's.activeSessionId')
      const memory = await storeValue<Record<string, { x: number; y: number }>>(
        app,
        'atoms',
        `Object.fromEntries(s.atoms.filter((a) => a.session_id === ${JSON.stringify(session)}).map((a) => [a.id, s.positions.get(a.id)]))`,
      )
      const sorted = (o: Record<string, { x: number; y: number }>) => JSON.stringify(Object.entries(o).sort(([a], [b]) => a.localeCompare(b)))
      await eventually(async () => sorted(await storedPlaces(app, session)) === sorted(memory) || null, 10_000, 'the places stored')
      expect(Object.keys(memory)).toHaveLength(26)
      // One undo takes the import away, its layout with it.
      await ctrlKey(app, 'z')
      await eventually(async () => (await storeValue<number>(app, 'atoms', `s.atoms.filter((a) => a.session_id === ${JSON.stringify(session)}).length`)) === 0, 10_000, 'the import undone')
    } finally {
      await app.execute("document.getElementById('tall-titles')?.remove()")
    }
  })

  // A book of about 600 cards: the import and its first drawing take some seconds on a busy machine.
  it.runIf(existsSync(BOOK))('opens a book at its root with its title readable, and "⊡" fits it as far as the least zoom allows', { timeout: 120_000 }, async () => {
    const html = readFileSync(BOOK, 'utf8')
    await importAs(app, { html, source_url: null, source_title: 'The book' }, 'syntactic')
    const root = await eventually(async () => {
      const n = await storeValue<number>(app, 'atoms', 's.atoms.length')
      return n > 100 ? rootOf(app) : null
    }, 60_000, 'the book on the map')
    await eventually(() => titleInView(app, root.title), 30_000, `the root's title "${root.title}" in view`)
    await settled(app)
    const opened = await drawnCards(app)
    await saveScreenshot(app, 'map-opening-book')
    expect(opened.far).toBe('false')
    expect(opened.zoom).toBe(FIT_ZOOM)
    // The root stands near the top, its first row of children below it in view.
    const rootCard = opened.cards.find((c) => c.id === root.id)!
    expect(rootCard.box.top - opened.view.top).toBeLessThan(opened.view.height / 4)
    const children = await storeValue<string[]>(app, 'atoms', `s.atoms.filter((a) => a.parent_id === ${JSON.stringify(root.id)}).map((a) => a.id)`)
    const childrenInView = opened.cards.filter((c) => children.includes(c.id) && inside(c.box, opened.view))
    expect(childrenInView.length).toBeGreaterThan(2)
    expect(overlaps(opened.cards)).toEqual([])

    // The whole book cannot fit the window: "⊡" goes to the least zoom, centred on it.
    await click(app, '[data-action="fit"]')
    const fitted = await eventually(async () => {
      const d = await drawnCards(app)
      return d.zoom === ZOOM_MIN ? d : null
    }, 15_000, 'the fit to the least zoom')
    expect(fitted.far).toBe('true')
    await saveScreenshot(app, 'map-opening-book-fitted')
  })
})
