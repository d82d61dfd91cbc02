// A manual read on its map in the real window: the page goes through the bridge as
// the extension sends it and is imported "Syntactic" with the settings of a first
// start; "+" is pressed on every card that offers it until none is left. Every text
// block of the page then reads whole, word for word, in a popup or a card title the
// window shows, in the page's order; a chapter's introduction and a long paragraph
// read exactly in their popups, no card is titled by a line of code or shows an
// entity, and the analysis dialog sends the model the sections' text, not only
// their titles.
import { createRequire } from 'node:module'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Atom } from '../../frontend/data/records'
import { htmlDocumentText, readability } from '../../frontend/app/testing/readableText'
import { type App, eventually, launch, restartPage } from './harness'
import { bridgeReady, click, postPage, saveScreenshot, storeValue, typeInto } from './appHelpers'
import { settled } from './mapHelpers'
import { type FakeModelServer, openaiTextReply, startFakeServer } from '../fakes/modelServer'

const INTRO = 'This release fixes the parser and reads every block of a manual.'
const LONG =
  'Definition lists, tables and text that stands directly in a container are read as blocks, each whole in its popup when its card cuts it.'
const PAGE = `<!DOCTYPE html><html><head><title>Widget manual</title></head><body>
<h1>Widget manual</h1>
<h2>Changes</h2><p>${INTRO}</p>
<h3>Parser</h3><p>${LONG}</p><dl><dt>--tool=&lt;name&gt;</dt><dd>Run the named tool.</dd></dl>
<h3>Rules</h3><pre>cflags = -Wall
# If left unspecified, builds get the outer $cflags.
build foo.o: cc foo.c</pre>
</body></html>`

interface ShownAtom {
  id: string
  parent_id: string | null
  title: string
  body: string
  offers: boolean
  /** Whether the map shows it: noise only when the run includes it, no failure. */
  shown: boolean
}

/** The atoms of a session, and whether each offers "+" as its card does. */
const atomsOf = (app: App, sessionId: string) =>
  storeValue<ShownAtom[]>(
    app,
    'atoms',
    `(() => {
      const parents = new Set(s.atoms.map((a) => a.parent_id))
      return s.atoms
        .filter((a) => a.session_id === '${sessionId}')
        .map((a) => ({ id: a.id, parent_id: a.parent_id, title: a.title, body: a.body,
          offers: a.raw_content !== '' && !a.children_parsed && !parents.has(a.id) && !a.unstructured,
          shown: !a.error && (!a.noise || document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('pageImport').includeNoise) }))
    })()`,
  )

/** Brings an atom's card into view, as a new atom is brought. */
async function showCard(app: App, id: string): Promise<string> {
  await app.execute(
    "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('atoms').revealAtom(arguments[0])",
    id,
  )
  await settled(app)
  return `.canvas-card[data-atom-id="${id}"]`
}

/**
 * Opens an atom's popup with a click on its card and reads the title its card and
 * the body its popup show; `close` closes it again.
 */
async function inWindow(app: App, id: string, close = true): Promise<{ title: string; body: string }> {
  const card = await showCard(app, id)
  await click(app, `${card} .atom-card__title`)
  const shown = await eventually(
    () =>
      app.execute<{ title: string; body: string } | null>(
        `const open = document.querySelector('.atom-card--open[data-atom-id="' + arguments[0] + '"]')
        const body = open && open.querySelector('.popup-normal__body')
        if (!body) return null
        return { title: open.querySelector('.atom-card__title').textContent.trim(),
                 body: body.classList.contains('popup-normal__body--empty') ? '' : body.innerText }`,
        id,
      ),
    10_000,
    'the open popup',
  )
  if (close) {
    // Closed through the store: the card's own title may lie under its popup.
    await app.execute("document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('atoms').setExpanded(null)")
    await eventually(() => app.execute<boolean>('return !document.querySelector(".atom-card--open")'), 10_000, 'the popup closed')
  }
  return shown
}

describe('a manual read on its map', { timeout: 180_000 }, () => {
  let app: App
  let local: FakeModelServer

  beforeAll(async () => {
    local = await startFakeServer({ format: 'ollama', port: 11434, host: 'localhost' })
    app = await launch()
    await app.waitFor('[data-started="true"]', 30_000)
    // The analysis asks the local model; everything else is as at a first start.
    await restartPage(app, { defaultModel: 'ollama', ollamaChatModel: 'fake-chat' })
    await bridgeReady()
  })
  afterAll(async () => {
    await app?.close()
    await local?.close()
  })

  it('reads every block after "+" wherever it is offered, and the analysis sends the text', async () => {
    expect(await postPage({ html: PAGE, source_url: 'https://example.org/widget', source_title: 'Widget manual' })).toBe(200)
    await app.waitFor('[data-import-open="true"]')
    await click(app, '[data-mode="syntactic"]')
    const sessionId = await eventually(async () => {
      const s = await storeValue<{ id: string; origin: string } | null>(app, 'sessions', 's.activeSession')
      return s && s.origin === 'extension' && (await atomsOf(app, s.id)).length > 0 ? s.id : null
    }, 20_000, 'the imported page')

    // "+" on one card after the other, as a reader does, until no card offers it.
    for (let pressed = 0; ; pressed++) {
      const next = (await atomsOf(app, sessionId)).find((a) => a.offers)
      if (!next) break
      expect(pressed, 'presses of "+"').toBeLessThan(20)
      const card = await showCard(app, next.id)
      await click(app, `${card} .atom-card__expand`)
      await eventually(async () => !(await atomsOf(app, sessionId)).find((a) => a.id === next.id)?.offers, 15_000, `"+" on ${next.title}`)
    }
    await saveScreenshot(app, 'qa-readable-expanded')

    // Every block of the page, read off the window: each card the map shows, its popup opened.
    const atoms = await atomsOf(app, sessionId)
    const read = new Map<string, { title: string; body: string }>()
    for (const a of atoms.filter((a) => a.shown)) read.set(a.id, await inWindow(app, a.id))
    const asShown = atoms
      .filter((a) => read.has(a.id))
      .map((a) => ({ ...a, ...read.get(a.id)!, session_id: sessionId }) as unknown as Atom)
    // The page's blocks, read by the DOM the unit tests use (the measure parses with DOMParser).
    const { JSDOM } = createRequire(import.meta.url)('jsdom') as { JSDOM: new (html: string) => { window: { DOMParser: typeof DOMParser } } }
    globalThis.DOMParser ??= new JSDOM('').window.DOMParser
    const r = readability(htmlDocumentText(PAGE), asShown)
    expect(r.blocks).toBeGreaterThan(0)
    expect(r.missing).toEqual([])
    expect(r.outOfOrder).toEqual([])

    const changes = atoms.find((a) => a.title === 'Changes')!
    expect(read.get(changes.id)!.body).toBe(INTRO)
    await inWindow(app, changes.id, false)
    await saveScreenshot(app, 'qa-readable-chapter-introduction')

    const paragraph = atoms.find((a) => a.title === LONG)!
    expect(read.get(paragraph.id)!.body).toBe(LONG)
    // The card cuts the title; the popup shows all of it.
    expect(read.get(paragraph.id)!.title).toBe(`${LONG.slice(0, 60)}…`)
    await inWindow(app, paragraph.id, false)
    await saveScreenshot(app, 'qa-readable-long-paragraph')

    const tool = atoms.find((a) => a.title === '--tool=<name>')
    expect(tool?.body).toBe('Run the named tool.')
    expect(atoms.find((a) => a.title === 'Code')?.body).toContain('# If left unspecified, builds get the outer $cflags.')
    for (const a of atoms) {
      expect(a.title).not.toMatch(/If left unspecified|cflags =|&[a-z]+;/)
      expect(a.body).not.toMatch(/&[a-z]+;/)
    }

    // The analysis dialog builds its request from the atoms' bodies: the sections' text reaches the model.
    local.enqueue(openaiTextReply('The manual explains the changes.'))
    await click(app, '.canvas-controls [data-action="analyze"]')
    await typeInto(app, '.session-modal--analyze .session-modal__question', 'What changed?')
    await click(app, '.session-modal--analyze .session-modal__primary')
    await eventually(
      () => app.execute<boolean>("return (document.querySelector('.session-modal--analyze .session-modal__reply')?.textContent ?? '').includes('explains the changes')"),
      20_000,
      'the analysis answer',
    )
    const sent = JSON.stringify(local.calls[local.calls.length - 1].body)
    for (const text of [INTRO, LONG, 'Run the named tool.']) expect(sent).toContain(JSON.stringify(text).slice(1, -1))
    await saveScreenshot(app, 'qa-readable-analysis')
  })
})
