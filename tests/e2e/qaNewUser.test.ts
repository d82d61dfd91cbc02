// A new user's first steps in the real window: questions and expansions without
// a key, then with a local model server on localhost:11434, and with that server
// down; a long answer with code blocks; deleting sessions; fitting a wide map in a
// small window and a map whose branches reach far from its root; choosing the
// parser provider; a deep parse whose items nest; a pasted text as a question.
// What the user's own action makes must come into view, failures must say why
// and leave the atom expandable and the question in the bar, no card may cover
// another, and nothing shown may differ from what is stored.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch, restartPage } from './harness'
import { click, clickText, dbRows, KEY, openHistoryPanel, press, saveScreenshot, storeValue, typeInto } from './appHelpers'
import { cardRect, click as clickAt, emptyPoint, seedSession, settled, viewState, type Rect } from './mapHelpers'
import { type FakeModelServer, openaiTextReply, startFakeServer } from '../fakes/modelServer'
import { FIT_ZOOM } from '../../frontend/components/canvas/constants'

const NO_KEY = 'No Anthropic API key configured. Add it in Settings.'
const ENTER = '\uE007'

const SEMANTIC = '5e3a0c1d-1111-4a00-8000-000000000001'
const SEM_ROOT = '5e3a0c1d-1111-4a00-8000-000000000002'
const CHAT = '5e3a0c1d-2222-4a00-8000-000000000001'
const CHAT_ROOT = '5e3a0c1d-2222-4a00-8000-000000000002'
const PROSE = '5e3a0c1d-2222-4a00-8000-000000000003'
const WIDE = '5e3a0c1d-3333-4a00-8000-000000000001'
const WIDE_LEFT = '5e3a0c1d-3333-4a00-8000-000000000002'
const WIDE_RIGHT = '5e3a0c1d-3333-4a00-8000-000000000003'
const WIDE_CHILD = '5e3a0c1d-3333-4a00-8000-000000000004'

const BRANCHES = '5e3a0c1d-4444-4a00-8000-000000000001'
const BRANCH_ROOT = '5e3a0c1d-4444-4a00-8000-000000000002'
const NESTED = '5e3a0c1d-5555-4a00-8000-000000000001'
const NESTED_ROOT = '5e3a0c1d-5555-4a00-8000-000000000002'
const branchId = (n: number) => `5e3a0c1d-4444-4a00-8000-${String(100 + n).padStart(12, '0')}`

const PROSE_TEXT = 'Install the compiler first.\n\nThen run the build script from the top folder; it takes a while.'

/** Whether the card lies wholly inside the map's visible area (which ends above the input bar). */
async function fullyInView(app: App, id: string): Promise<{ card: Rect; view: Rect } | null> {
  const card = await cardRect(app, id)
  if (!card) return null
  const s = await viewState(app)
  const view = { left: s.box.left, top: s.box.top, width: s.client.width, height: s.client.height }
  const inside =
    card.left >= view.left - 0.5 &&
    card.top >= view.top - 0.5 &&
    card.left + card.width <= view.left + view.width + 0.5 &&
    card.top + card.height <= view.top + view.height + 0.5
  return inside ? { card, view } : null
}

/** Waits until the view is still, then until the card is wholly in view. */
async function comesIntoView(app: App, id: string, what: string): Promise<void> {
  await eventually(async () => {
    await settled(app)
    return fullyInView(app, id)
  }, 15_000, `${what} fully in view`)
}

const errorAtomIds = (app: App) => storeValue<string[]>(app, 'atoms', 's.atoms.filter((a) => a.error).map((a) => a.id)')

async function ask(app: App, question: string): Promise<void> {
  await click(app, '.input-bar__trigger')
  await typeInto(app, '.input-bar__textarea', question + ENTER)
}

/** Stores a settings record and starts the page again on it, as a restart would. */
function restartWithSettings(app: App, record: Record<string, unknown>): Promise<void> {
  return restartPage(app, record)
}

/** The ids of the shown cards of the open session that are not wholly in view; empty when all are. */
async function cardsOutOfView(app: App): Promise<string[]> {
  const session = await storeValue<string>(app, 'sessions', 's.activeSessionId')
  const ids = await storeValue<string[]>(app, 'atoms', `s.atoms.filter((a) => a.session_id === '${session}').map((a) => a.id)`)
  const out: string[] = []
  for (const id of ids) if (!(await fullyInView(app, id))) out.push(id)
  return out
}

/** Pairs of rendered cards whose rectangles on screen overlap. */
function overlapping(rects: Record<string, Rect>): string[][] {
  const ids = Object.keys(rects)
  const pairs: string[][] = []
  for (let i = 0; i < ids.length; i++)
    for (let j = i + 1; j < ids.length; j++) {
      const a = rects[ids[i]]
      const b = rects[ids[j]]
      const apart =
        a.left + a.width <= b.left + 0.5 || b.left + b.width <= a.left + 0.5 || a.top + a.height <= b.top + 0.5 || b.top + b.height <= a.top + 0.5
      if (!apart) pairs.push([ids[i], ids[j]])
    }
  return pairs
}

/** Closes the sessions panel the way a user does: a press outside it, on the empty part of the header. */
async function closeHistoryPanel(app: App): Promise<void> {
  const p = await app.execute<{ x: number; y: number }>(
    "const r = document.querySelector('.app-header').getBoundingClientRect(); return { x: r.right - 220, y: r.top + r.height / 2 }",
  )
  await clickAt(app, p.x, p.y)
  await eventually(() => app.execute<boolean>("return !document.querySelector('.history-panel')"), 5_000, 'the panel to close')
}

async function openSession(app: App, id: string): Promise<void> {
  await openHistoryPanel(app)
  await click(app, `.history-panel__item[data-session-id="${id}"] .history-panel__item-title`)
  await eventually(async () => (await storeValue<string>(app, 'sessions', 's.activeSessionId')) === id, 10_000, `session ${id} open`)
  await eventually(() => app.execute<boolean>("return !document.querySelector('.history-panel')"), 5_000, 'the panel to close')
}

describe('a new user in the real window', { timeout: 120_000 }, () => {
  let app: App
  let local: FakeModelServer
  /** The session a question failed in, and the title the panel showed for it then. */
  let failed = { id: '', title: '' }

  beforeAll(async () => {
    local = await startFakeServer({ format: 'ollama', port: 11434, host: 'localhost' })
    app = await launch()
    await app.waitFor('[data-started="true"]', 30_000)
  })
  afterEach(async (ctx) => {
    if (ctx.task.result?.state !== 'fail') return
    await saveScreenshot(app, `qa-new-user-failed-${ctx.task.name.slice(0, 24).replace(/\W+/g, '-')}`)
    // The next test starts without the panel or the question box a failed one left open.
    if (await app.execute<boolean>("return !!document.querySelector('.history-panel')")) await closeHistoryPanel(app)
    if (await app.execute<boolean>("return !!document.querySelector('.input-bar__overlay')")) await press(app, KEY.Escape)
  })
  afterAll(async () => {
    await app?.close()
    await local?.close()
  })

  it('sees the error atom of a first question without a key, clear of the input bar', async () => {
    await settled(app)
    await ask(app, 'How do I build this project on Windows?')
    const [err] = await eventually(async () => {
      const ids = await errorAtomIds(app)
      return ids.length === 1 ? ids : null
    }, 15_000, 'the error atom')
    expect(await storeValue(app, 'atoms', `s.atoms.find((a) => a.id === '${err}').body`)).toBe(NO_KEY)
    await comesIntoView(app, err, 'the error atom')
    await saveScreenshot(app, 'qa-new-user-first-question')
  })

  it('keeps a new session named as stored after a failed question', async () => {
    await click(app, '[aria-label="New session"]')
    const id = await storeValue<string>(app, 'sessions', 's.activeSessionId')
    await eventually(async () => (await dbRows(app, 'SELECT id FROM sessions WHERE id = $1', [id])).length === 1, 10_000, 'the new session stored')
    const before = (await errorAtomIds(app)).length
    await ask(app, 'What does the build need?')
    const err = await eventually(async () => {
      const ids = await errorAtomIds(app)
      return ids.length === before + 1 ? ids[ids.length - 1] : null
    }, 15_000, 'the error atom')
    await comesIntoView(app, err, 'the error atom of the new session')
    await openHistoryPanel(app)
    const shown = await app.execute<string>(
      `return document.querySelector('.history-panel__item[data-session-id="' + arguments[0] + '"] .history-panel__item-title').textContent.trim()`,
      id,
    )
    const stored = await dbRows<{ title: string }>(app, 'SELECT title FROM sessions WHERE id = $1', [id])
    expect(stored).toEqual([{ title: shown }])
    expect(shown).toBe('New session')
    failed = { id, title: shown }
    await closeHistoryPanel(app)
  })

  describe('with seeded sessions, after a restart', () => {
    beforeAll(async () => {
      const wideRoots = [
        { id: WIDE_LEFT, title: 'Left root', body: '', parent_id: null, raw_content: '', children_parsed: true, x: 60, y: 60 },
        { id: WIDE_RIGHT, title: 'Right root', body: '', parent_id: null, raw_content: '', children_parsed: true, x: 2600, y: 60 },
        { id: WIDE_CHILD, title: 'Under the left root', body: '', parent_id: WIDE_LEFT, raw_content: '', children_parsed: true, x: 60, y: 190 },
      ]
      await seedSession(app, { id: WIDE, title: 'Wide map', parserMode: 'ai' }, wideRoots)
      // One root whose children spread far left and right, with a column of grandchildren
      // under the leftmost: the roots alone make a small box in the middle of it.
      const branch = (id: string, title: string, parent: string | null, x: number, y: number) => ({
        id, title, body: '', parent_id: parent, raw_content: '', children_parsed: true, x, y,
      })
      const children = [-86, 224, 534, 844, 1154].map((x, i) => branch(branchId(i + 1), `Branch ${i + 1}`, BRANCH_ROOT, x, 190))
      const below = [320, 392, 464, 536].map((y, i) => branch(branchId(i + 11), `Twig ${i + 1}`, branchId(1), -86, y))
      await seedSession(app, { id: BRANCHES, title: 'Branches', parserMode: 'ai' }, [
        branch(BRANCH_ROOT, 'The root', null, 400, 60),
        ...children,
        ...below,
      ])
      await seedSession(app, { id: NESTED, title: 'Process notes', parserMode: 'semantic' }, [
        { id: NESTED_ROOT, title: 'A running program', body: '', parent_id: null, raw_content: 'Exit codes, process IDs and signals of a running program.', children_parsed: false, x: 60, y: 60 },
      ])
      await seedSession(app, { id: SEMANTIC, title: 'Page notes', parserMode: 'semantic' }, [
        { id: SEM_ROOT, title: 'Notes on trams', body: '', parent_id: null, raw_content: 'Trams run on rails in the street.', children_parsed: false, x: 60, y: 60 },
      ])
      await seedSession(app, { id: CHAT, title: 'Build guide', parserMode: 'ai' }, [
        { id: CHAT_ROOT, title: 'Build guide', body: '', parent_id: null, raw_content: '## Setup\n' + PROSE_TEXT, children_parsed: true, x: 60, y: 60 },
        { id: PROSE, title: 'Setup', body: '', parent_id: CHAT_ROOT, raw_content: '## Setup\n\n' + PROSE_TEXT, children_parsed: false, x: 60, y: 190 },
      ])
      const profile = app.profile
      await app.close()
      app = await launch({ profile })
      await app.waitFor('[data-started="true"]', 30_000)
    })

    it('shows the session of the failed question under the same name as before the restart', async () => {
      await openHistoryPanel(app)
      const shown = await app.execute<string>(
        `return document.querySelector('.history-panel__item[data-session-id="' + arguments[0] + '"] .history-panel__item-title').textContent.trim()`,
        failed.id,
      )
      expect(shown).toBe(failed.title)
      await closeHistoryPanel(app)
    })

    it('"+" and DeepSearch without a key say why and leave the atom expandable', async () => {
      await openSession(app, SEMANTIC)
      const expand = `.canvas-card[data-atom-id="${SEM_ROOT}"] .atom-card__expand`
      await click(app, expand)
      const first = await eventually(async () => {
        const ids = await errorAtomIds(app)
        return ids.length === 1 ? ids[0] : null
      }, 15_000, 'the error atom of "+"')
      expect(await storeValue(app, 'atoms', `s.atoms.find((a) => a.id === '${first}').body`)).toBe(NO_KEY)
      await comesIntoView(app, first, 'the error atom of "+"')
      // Still expandable, in memory and in the database.
      await app.waitFor(expand)
      expect(await dbRows(app, 'SELECT children_parsed FROM atoms WHERE id = $1', [SEM_ROOT])).toEqual([{ children_parsed: 0 }])

      await click(app, `.canvas-card[data-atom-id="${SEM_ROOT}"] .atom-card__title`)
      await click(app, '[data-action="deepsearch"]')
      await eventually(async () => (await errorAtomIds(app)).length === 2, 15_000, 'the error atom of DeepSearch')
      await app.waitFor(expand)
      expect(await dbRows(app, 'SELECT count(*) AS n FROM atoms WHERE session_id = $1', [SEMANTIC])).toEqual([{ n: 1 }])
      await saveScreenshot(app, 'qa-new-user-deepsearch-no-key')
    })

    it('"+" on a section of prose gives a child that shows its text', async () => {
      await openSession(app, CHAT)
      await click(app, `.canvas-card[data-atom-id="${PROSE}"] .atom-card__expand`)
      const child = await eventually(async () => {
        const rows = await dbRows<{ id: string; title: string; body: string; children_parsed: number }>(
          app,
          'SELECT id, title, body, children_parsed FROM atoms WHERE parent_id = $1',
          [PROSE],
        )
        return rows.length === 1 ? rows[0] : null
      }, 15_000, 'the child of the prose section')
      expect(child).toMatchObject({ title: 'Setup', body: PROSE_TEXT, children_parsed: 1 })
      await click(app, `.canvas-card[data-atom-id="${child.id}"] .atom-card__title`)
      const body = await eventually(
        () => app.execute<string | null>("const e = document.querySelector('.popup-normal__body'); return e ? e.textContent : null"),
        10_000,
        'the open popup',
      )
      expect(body).toBe(PROSE_TEXT)
      await saveScreenshot(app, 'qa-new-user-prose-child')
    })

    it('a double click on "×" deletes one session; a later click deletes the next', async () => {
      for (let i = 0; i < 3; i++) await click(app, '[aria-label="New session"]')
      await openHistoryPanel(app)
      const listed = () =>
        app.execute<string[]>("return [...document.querySelectorAll('.history-panel__item')].map((e) => e.dataset.sessionId)")
      const before = await listed()
      const x = await app.execute<{ left: number; right: number; y: number }>(
        `const b = document.querySelector('.history-panel__item [aria-label="Delete session"]').getBoundingClientRect()
         return { left: b.left + 3, right: b.right - 3, y: b.top + b.height / 2 }`,
      )
      await clickAt(app, x.left, x.y, 2)
      await eventually(async () => (await listed()).length === before.length - 1, 5_000, 'one entry gone')
      // A delete takes the session out of memory at once, in the click's own handler;
      // its stored rows go once every write the page started has ended.
      expect(await storeValue<string[]>(app, 'sessions', 's.sortedSessions.map((x) => x.id)')).toEqual(before.slice(1))
      await app.waitFor('.app[data-db-busy="false"]', 10_000)
      expect(await listed()).toEqual(before.slice(1))
      expect(await dbRows(app, 'SELECT id FROM sessions WHERE id = $1', [before[0]])).toHaveLength(0)
      expect(await dbRows(app, 'SELECT id FROM sessions WHERE id = $1', [before[1]])).toHaveLength(1)
      // A click farther from the double click than the double-click distance is a click of its own, however soon it comes.
      expect(x.right - x.left).toBeGreaterThan(5)
      await clickAt(app, x.right, x.y)
      await eventually(async () => (await listed()).length === before.length - 2, 5_000, 'the next entry gone')
      expect(await listed()).toEqual(before.slice(2))
      await closeHistoryPanel(app)
    })

    it('opens a wide map at its first root readable, and fits both roots by the fit button, in an 800 × 600 window', async () => {
      const full = await app.request<{ width: number; height: number }>('GET', '/window/rect')
      try {
        await app.request('POST', '/window/rect', { width: 800, height: 600 })
        await eventually(async () => (await app.execute<number>('return window.innerWidth')) <= 800, 10_000, 'the small window')
        await openSession(app, WIDE)
        // The two roots fit the window only in the far view: the map opens at the
        // fit zoom on its first root, with its title drawn in view.
        const opened = await eventually(async () => {
          const v = await settled(app)
          const r = await cardRect(app, WIDE_LEFT)
          return v.zoom === FIT_ZOOM && r && r.left >= v.box.left && r.top >= v.box.top && r.left + r.width <= v.box.left + v.client.width ? v : null
        }, 15_000, 'the left root in view at the fit zoom after opening')
        expect(opened.zoom).toBe(FIT_ZOOM)
        expect(await app.execute<string>(`return document.querySelector('[data-testid="canvas"] .canvas').dataset.far`)).toBe('false')
        await saveScreenshot(app, 'qa-new-user-open-wide')
        // So far out the cards are drawn as boxes: where the roots' box (each card 260 × 80)
        // stands on screen follows from the places, the zoom and the scroll.
        const both = async () => {
          const s = await viewState(app)
          const left = s.box.left + (60 + s.origin.x) * s.zoom - s.scrollLeft
          const top = s.box.top + (60 + s.origin.y) * s.zoom - s.scrollTop
          const right = left + 2800 * s.zoom
          const bottom = top + 80 * s.zoom
          return left >= s.box.left && top >= s.box.top && right <= s.box.left + s.client.width && bottom <= s.box.top + s.client.height
        }
        expect(await both()).toBe(false)
        // Away and back with the fit button.
        await app.execute("const el = document.querySelector('[data-testid=\"canvas\"] .canvas'); el.scrollLeft = 0; el.scrollTop = 0")
        await click(app, '[data-action="fit"]')
        await eventually(async () => {
          await settled(app)
          return both()
        }, 15_000, 'both roots in view after the fit button')
        const s = await viewState(app)
        // The map is 2800 wide; it fits with 48 px free on each side (of the
        // width without the scroll bar there was at the time).
        expect(s.zoom).toBeCloseTo((s.client.width - 96) / 2800, 2)
        await saveScreenshot(app, 'qa-new-user-fit-wide')
      } finally {
        // The later steps see the window as it was.
        await app.request('POST', '/window/rect', { width: full.width, height: full.height })
        await eventually(async () => (await app.execute<number>('return window.innerWidth')) > 800, 10_000, 'the window as it was')
      }
    })

    it('brings an answer, an independent atom and a pasted copy into view', async () => {
      await restartPage(app, { defaultModel: 'ollama', ollamaChatModel: 'fake-chat' })
      await openSession(app, 'guide-welcome')
      await settled(app)
      const revealed = () => storeValue<string | null>(app, 'atoms', 's.revealAtomId')

      // An answer whose code block holds shell comments: they are no sections.
      local.enqueue(
        openaiTextReply(
          'Here is how.\n\n## Build\n```sh\n# double check vcpkg is installed\ncmake --build .\n```\n\n## Run\nStart the program.',
        ),
      )
      await ask(app, 'How do I build it?')
      const root = await eventually(async () => {
        const id = await storeValue<string | null>(
          app,
          'atoms',
          "s.atoms.find((a) => a.session_id === 'guide-welcome' && a.parent_id === null && a.title === 'Build')?.id ?? null",
        )
        return id
      }, 20_000, 'the answer root')
      await comesIntoView(app, root, "the answer's root")
      const sections = await storeValue<string[]>(app, 'atoms', `s.atoms.filter((a) => a.parent_id === '${root}').map((a) => a.title)`)
      expect(sections).toEqual(['Intro', 'Build', 'Run'])
      await saveScreenshot(app, 'qa-new-user-answer-in-view')

      // An analysis answer kept as an independent atom.
      local.enqueue(openaiTextReply('The welcome guide explains the map.'))
      await click(app, '.canvas-controls [data-action="analyze"]')
      await typeInto(app, '.session-modal--analyze .session-modal__question', 'What is this session about?')
      await click(app, '.session-modal--analyze .session-modal__primary')
      await eventually(
        () => app.execute<boolean>("return (document.querySelector('.session-modal--analyze .session-modal__reply')?.textContent ?? '').includes('welcome guide')"),
        20_000,
        'the analysis answer',
      )
      await clickText(app, '.session-modal--analyze .session-modal__secondary', 'Set to Independent Atom')
      const independent = await eventually(async () => {
        const id = await revealed()
        return id !== root ? id : null
      }, 10_000, 'the independent atom')
      expect(await storeValue(app, 'atoms', `s.atoms.find((a) => a.id === '${independent}').body`)).toBe('The welcome guide explains the map.')
      // Keeping the answer closes the dialog.
      await eventually(
        () => app.execute<boolean>("const e = document.querySelector('.session-modal--analyze'); return !e || e.getClientRects().length === 0"),
        5_000,
        'the dialog to close',
      )
      await comesIntoView(app, independent, 'the independent atom')

      // A copy of the answer's last section pasted under its root: it lands right of the other sections.
      const run = await storeValue<string>(app, 'atoms', `s.atoms.find((a) => a.parent_id === '${root}' && a.title === 'Run').id`)
      await click(app, `.canvas-card[data-atom-id="${run}"] .atom-card__title`)
      await click(app, '[data-action="copy"]')
      await click(app, '[data-testid="clipboard-chip"] [data-action="drop"]')
      await click(app, `.canvas-card[data-atom-id="${root}"] .atom-card__title`)
      const pasted = await eventually(async () => {
        const id = await revealed()
        return id !== independent ? id : null
      }, 10_000, 'the pasted copy')
      expect(await storeValue(app, 'atoms', `s.atoms.find((a) => a.id === '${pasted}').parent_id`)).toBe(root)
      await comesIntoView(app, pasted, 'the pasted copy')
      await saveScreenshot(app, 'qa-new-user-paste-in-view')
    })

    it('fits every card of a map whose branches reach far from its root: on opening, with ⊡ and with a double click', async () => {
      await openSession(app, BRANCHES)
      const allInView = async (what: string) => {
        const out = await eventually(async () => {
          await settled(app)
          const ids = await cardsOutOfView(app)
          return ids.length === 0 ? ids : null
        }, 15_000, `every card in view ${what}`)
        expect(out).toEqual([])
        const zoom = (await viewState(app)).zoom
        expect(zoom).toBeGreaterThanOrEqual(0.15)
        expect(zoom).toBeLessThanOrEqual(0.8)
      }
      await allInView('after opening')
      await saveScreenshot(app, 'qa-new-user-fit-branches')
      const away = "const el = document.querySelector('[data-testid=\"canvas\"] .canvas'); el.scrollLeft = 0; el.scrollTop = 0"
      await app.execute(away)
      await click(app, '[data-action="fit"]')
      await allInView('after ⊡')
      await app.execute(away)
      await settled(app)
      const empty = await emptyPoint(app)
      await clickAt(app, empty.x, empty.y, 2)
      await allInView('after a double click on empty space')
    })

    it('names the local server and its address when it is down, and gives the question back', async () => {
      await restartWithSettings(app, { defaultModel: 'ollama', ollamaChatModel: 'fake-chat' })
      await local.close()
      try {
        await click(app, '[aria-label="New session"]')
        const question = 'Why does the build stop at the linker?'
        await ask(app, question)
        const err = await eventually(async () => {
          const ids = await errorAtomIds(app)
          return ids.length === 1 ? ids[0] : null
        }, 20_000, 'the error atom')
        const body = await storeValue<string>(app, 'atoms', `s.atoms.find((a) => a.id === '${err}').body`)
        expect(body).toMatch(
          /^No answer from the local Ollama server at http:\/\/localhost:11434 \(.+\)\. Start it, or choose another provider in Settings\.$/,
        )
        await comesIntoView(app, err, 'the error atom')
        await eventually(() => app.execute<boolean>("return !document.querySelector('.input-bar__trigger--busy')"), 10_000, 'the bar idle')
        await saveScreenshot(app, 'qa-new-user-local-server-down')
        await click(app, '.input-bar__trigger')
        expect(await app.execute<string>("return document.querySelector('.input-bar__textarea').value")).toBe(question)
        await saveScreenshot(app, 'qa-new-user-question-given-back')
        await press(app, KEY.Escape)
        await eventually(() => app.execute<boolean>("return !document.querySelector('.input-bar__textarea')"), 5_000, 'the popup closed')
      } finally {
        local = await startFakeServer({ format: 'ollama', port: 11434, host: 'localhost' })
      }
    })

    it('takes a model the local server offers with it as parser provider, and stacks nested items of a deep parse', async () => {
      await click(app, '[aria-label="Settings"]')
      await clickText(app, '.settings-modal__tab', 'Models')
      const parserModel = () =>
        app.execute<{ value: string; text: string | null }>(
          "const s = document.querySelector('#set-parser-model'); return { value: s.value, text: s.selectedOptions[0]?.textContent ?? null }",
        )
      expect((await parserModel()).value).toBe('claude-haiku-4-5-20251001')
      await click(app, '#set-parser-provider option[value="ollama"]')
      await eventually(async () => (await parserModel()).value === 'qwen3:4b', 5_000, 'the local parser model')
      expect((await parserModel()).text).toBe('Qwen3 4B — fast (recommended)')
      await saveScreenshot(app, 'qa-new-user-parser-provider')
      await click(app, '.settings-modal__save')
      await eventually(() => app.execute<string | null>("return document.querySelector('.settings-modal__saved')?.textContent ?? null"), 10_000, '"Saved"')
      expect(JSON.parse(await app.execute<string>("return localStorage.getItem('kavri_settings')"))).toMatchObject({
        parserProvider: 'ollama',
        parserModel: 'qwen3:4b',
      })
      await click(app, '.settings-modal__close')
      await eventually(
        () => app.execute<boolean>("const e = document.querySelector('.settings-overlay'); return !e || e.getClientRects().length === 0"),
        5_000,
        'the dialog to close',
      )

      // "+" on a page's notes asks the local server, for that model; two items of its reply hang under the first.
      await openSession(app, NESTED)
      local.reset()
      local.enqueue(
        openaiTextReply(
          JSON.stringify([
            { title: 'Exit codes', body: 'What the process returns to the shell when it ends.', parent_id: null },
            { title: 'The process ID', body: 'The number the system gives the running process.', parent_id: 0 },
            { title: 'Invalid write error message', body: 'Shown when a write to a closed pipe fails, with the path it tried.', parent_id: 0 },
            { title: 'Signals', body: 'How the process is told to stop.', parent_id: null },
          ]),
        ),
      )
      await click(app, `.canvas-card[data-atom-id="${NESTED_ROOT}"] .atom-card__expand`)
      const kids = await eventually(async () => {
        const rows = await dbRows<{ id: string; title: string }>(app, 'SELECT id, title FROM atoms WHERE session_id = $1 AND id != $2', [NESTED, NESTED_ROOT])
        return rows.length === 4 ? Object.fromEntries(rows.map((r) => [r.title, r.id])) : null
      }, 20_000, 'the four items stored')
      expect(local.calls.map((c) => (c.body as { model: string }).model)).toEqual(['qwen3:4b'])
      // Each item is stored one level below the atom it hangs under.
      const depths = await dbRows<{ title: string; depth: number }>(app, 'SELECT title, depth FROM atoms WHERE session_id = $1', [NESTED])
      const depthOf = Object.fromEntries(depths.map((r) => [r.title, Number(r.depth)]))
      expect(depthOf['Exit codes']).toBe(depthOf['A running program'] + 1)
      expect([depthOf['The process ID'], depthOf['Invalid write error message'], depthOf['Signals']]).toEqual([
        depthOf['Exit codes'] + 1,
        depthOf['Exit codes'] + 1,
        depthOf['Exit codes'],
      ])
      await eventually(async () => (await storeValue<string | null>(app, 'atoms', 's.lastDeepParseParentId')) === null, 10_000, 'the restack')
      await click(app, '[data-action="fit"]')
      const rects = await eventually(async () => {
        await settled(app)
        const all: Record<string, Rect> = {}
        for (const [title, id] of Object.entries({ root: NESTED_ROOT, ...kids })) {
          const r = await cardRect(app, id)
          if (!r) return null
          all[title] = r
        }
        return all
      }, 15_000, 'the five cards drawn')
      expect(overlapping(rects)).toEqual([])
      for (const nested of ['The process ID', 'Invalid write error message'])
        expect(rects[nested].top).toBeGreaterThanOrEqual(rects['Exit codes'].top + rects['Exit codes'].height)
      await saveScreenshot(app, 'qa-new-user-nested-items')
    })

    it('mends a stored parser model the provider does not offer when it starts', async () => {
      await restartWithSettings(app, { defaultModel: 'ollama', ollamaChatModel: 'fake-chat', parserProvider: 'ollama', parserModel: 'claude-sonnet-5' })
      expect(await storeValue<string>(app, 'settings', 's.parserModel')).toBe('qwen3:4b')
      expect(JSON.parse(await app.execute<string>("return localStorage.getItem('kavri_settings')"))).toMatchObject({
        parserProvider: 'ollama',
        parserModel: 'qwen3:4b',
      })
    })

    it('titles a session by the heading of a pasted text, on one line', async () => {
      await click(app, '[aria-label="New session"]')
      const id = await storeValue<string>(app, 'sessions', 's.activeSessionId')
      local.enqueue(openaiTextReply('## Summary\nThe section says little.'))
      await click(app, '.input-bar__trigger')
      // A paste puts the whole text into the box at once, line breaks and all.
      await app.execute(
        "const t = document.querySelector('.input-bar__textarea'); t.value = arguments[0]; t.dispatchEvent(new Event('input', { bubbles: true }))",
        '## Big *section*\nLorem ipsum dolor sit amet, consectetur adipiscing elit.',
      )
      await click(app, '.input-bar__send')
      await eventually(
        async () => (await dbRows<{ title: string }>(app, 'SELECT title FROM sessions WHERE id = $1', [id]))[0]?.title !== 'New session',
        20_000,
        'the session stored with its new title',
      )
      expect(await dbRows(app, 'SELECT title FROM sessions WHERE id = $1', [id])).toEqual([{ title: 'Big section' }])
      await openHistoryPanel(app)
      expect(
        await app.execute<string>(
          `return document.querySelector('.history-panel__item[data-session-id="' + arguments[0] + '"] .history-panel__item-title').textContent.trim()`,
          id,
        ),
      ).toBe('Big section')
      await saveScreenshot(app, 'qa-new-user-pasted-title')
      await closeHistoryPanel(app)
    })
  })
})
