// The map at real scale, in the real window (not a test). Three maps:
// 1. A real page: a programming book printed on one HTML page (../shared/data/
//    rust-book-print.html beside the repository), posted to the running bridge
//    as the browser extension posts it and imported "Syntactic" with deep parsing
//    on through the import dialog.
// 2. A generated map of 5,000 atoms whose bonds run across the whole field.
// 3. A stored 5,000-atom 4-ary tree on 100 columns, opened, fitted and zoomed
//    out to the far view and back at once (10 steps out, 10 in), as a user does
//    who zooms out as soon as the map opens.
// For each: the time from the click (or the write) until the map is stored and
// until its first card shows; the web process's resident memory; wheel zoom and
// pan frame times (median, p95, the worst frame of the gesture, the worst of the
// second after it, and the worst frame on the way into and out of the far view);
// on the real page the time of an undo and a redo of one moved card, from the key
// until the map is drawn again and until the state is stored. Beside each, the
// bare field (as many plain boxes with short lines) in a fresh window of the same
// run. All of it under the renderer the program gets as `make run` starts it, and
// then under WebKit's other renderer (BENCH_RENDERERS=users for the first only).
// BENCH_RUNS rounds (3 by default), each figure printed per round, and as the
// median and the worst over the rounds.
// Run by bench/map-scale.sh (inside scripts/test-env.sh).
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { type App, freshProfile, launch, repoRoot } from '../tests/e2e/harness'
import { BRIDGE, bridgeReady } from '../tests/e2e/appHelpers'
import { ctrlKey, dragBy } from '../tests/e2e/mapHelpers'
import { pageBundle } from '../tests/e2e/pageBundle'
import { acceleratedRendering } from '../tests/e2e/webProcess'
import { FAR_ZOOM } from '../frontend/components/canvas/constants'
import { AS_USERS_RUN_IT, formatStats, frameStats, loadLine, median, ms, RENDERER_VARIABLE, summary, webProcessMemoryKiB } from './benchFigures'
import type { BareAtom, GestureFrames } from './mapInPage'
import { generateLongBondMap, generateWideTreeMap, ROOT_TITLE } from './mapSession'

const RUNS = Number(process.env.BENCH_RUNS ?? 3)
const BOTH_RENDERERS = process.env.BENCH_RENDERERS !== 'users'
/** The book page: BENCH_BOOK, else beside the repository (a worktree elsewhere names it). */
const BOOK = process.env.BENCH_BOOK ?? join(repoRoot, '../shared/data/rust-book-print.html')
const LONG_ATOMS = 5000
const LONG_LINKS = 100
const WIDE_ATOMS = 5000
const PAN_MS = 2000
const tag = '[bench:map-scale]'
const BENCH = 'window.__kavriMapScaleBench'

/** The environment the program is started with, and what it is called in the figures. */
interface Renderer {
  name: string
  env: Record<string, string | undefined>
}

interface Travel {
  redrawnMs: number
  storedMs: number | null
  statements: number | null
}

interface MapFigures {
  atoms: number
  storedMs: number
  shownMs: number
  rssKiB: number | null
  zoom: GestureFrames | null
  pan: GestureFrames | null
  undo: Travel | null
  redo: Travel | null
  notes: string[]
}

interface BareFigures {
  rssKiB: number | null
  zoom: GestureFrames
  pan: GestureFrames
}

interface Round {
  map: MapFigures
  bare: BareFigures
}

interface Scenario {
  name: string
  /** The zoom gesture, as the figures name it. */
  zoomName: string
  run(script: string, renderer: Renderer): Promise<Round>
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e))
const mib = (kib: number | null | undefined) => (kib === null || kib === undefined ? 'n/a' : `${(kib / 1024).toFixed(0)} MiB`)

/** The worst frame from the step that crosses the far-view zoom to the fourth frame after it, in each direction. */
function crossings(g: GestureFrames | null): { enter: number | null; leave: number | null } {
  if (!g || g.zooms.length !== g.steps.length) return { enter: null, leave: null }
  let enter: number | null = null
  let leave: number | null = null
  const all = [...g.steps, ...g.after]
  for (let i = 0; i < g.zooms.length; i++) {
    const before = i === 0 ? (g.zoomBefore ?? 0.8) : g.zooms[i - 1]
    const worst = Math.max(...all.slice(i, i + 5))
    if (before >= FAR_ZOOM && g.zooms[i] < FAR_ZOOM) enter = Math.max(enter ?? 0, worst)
    if (before < FAR_ZOOM && g.zooms[i] >= FAR_ZOOM) leave = Math.max(leave ?? 0, worst)
  }
  return { enter, leave }
}

/** The frames of a gesture, the second after it, and the far-view crossings. */
function gestureLine(g: GestureFrames): string {
  const after = frameStats(g.after)
  const c = crossings(g)
  const far = c.enter !== null || c.leave !== null ? `; into the far view ${ms(c.enter)}, out of it ${ms(c.leave)}` : ''
  return `${formatStats(g.steps)}; the second after it: worst ${ms(after?.worst)}${far}`
}

async function startApp(script: string, renderer: Renderer): Promise<App> {
  const app = await launch({ profile: freshProfile(), env: renderer.env })
  await app.waitFor('[data-started="true"]', 60_000)
  await app.request('POST', '/timeouts', { script: 1_200_000 })
  await app.execute(script)
  return app
}

const rssNow = (app: App) => webProcessMemoryKiB(app.driver.pid!, 'VmRSS')

/** A zoom gesture on the shown map, then a pan, each figure noted when it cannot be taken. */
async function gestures(app: App, into: MapFigures, zoomCall = 'appZoom()'): Promise<void> {
  try {
    into.zoom = await app.execute<GestureFrames>(`return await ${BENCH}.${zoomCall}`)
  } catch (e) {
    into.notes.push(`zoom not measured: ${errorText(e)}`)
  }
  try {
    into.pan = await app.execute<GestureFrames>(`return await ${BENCH}.appPan(arguments[0])`, PAN_MS)
  } catch (e) {
    into.notes.push(`pan not measured: ${errorText(e)}`)
  }
}

/** Moves a card near the middle by a real drag, then times Ctrl+Z and Ctrl+Y. */
async function undoRedo(app: App, into: MapFigures): Promise<void> {
  try {
    await app.execute(`return await ${BENCH}.stillPage(20)`)
    const card = await app.execute<{ id: string; x: number; y: number }>(`return ${BENCH}.cardNearMiddle()`)
    const from = await app.execute<{ x: number; y: number }>(`return ${BENCH}.position(arguments[0])`, card.id)
    await dragBy(app, card, { x: card.x + 120, y: card.y + 60 })
    await app.execute(`return await ${BENCH}.stillPage(20)`)
    const to = await app.execute<{ x: number; y: number }>(`return ${BENCH}.position(arguments[0])`, card.id)
    if (!from || !to || (from.x === to.x && from.y === to.y)) throw new Error('the card did not move')
    await app.execute(`return ${BENCH}.armTravel(arguments[0], arguments[1], 60000)`, card.id, from)
    await ctrlKey(app, 'z')
    into.undo = await app.execute<Travel>(`return await ${BENCH}.travelTimes()`)
    await app.execute(`return await ${BENCH}.stillPage(20)`)
    await app.execute(`return ${BENCH}.armTravel(arguments[0], arguments[1], 60000)`, card.id, to)
    await ctrlKey(app, 'y')
    into.redo = await app.execute<Travel>(`return await ${BENCH}.travelTimes()`)
  } catch (e) {
    into.notes.push(`undo and redo not measured: ${errorText(e)}`)
  }
}

/** The bare field of these atoms in a fresh window: memory once shown, then zoom (the same plan as the map's) and pan. */
async function bareField(script: string, renderer: Renderer, atoms: BareAtom[], outAndBack = false): Promise<BareFigures> {
  const app = await startApp(script, renderer)
  try {
    await app.execute(`return await ${BENCH}.bare(arguments[0])`, atoms)
    const rssKiB = rssNow(app)
    const g = await app.execute<{ zoom: GestureFrames; pan: GestureFrames }>(
      `return await ${BENCH}.bareZoomAndPan(arguments[0], arguments[1])`,
      PAN_MS,
      outAndBack,
    )
    return { rssKiB, ...g }
  } finally {
    await app.close()
  }
}

/** Posts a page to the bridge as the extension does: the token first, then the page. */
async function postToBridge(page: { html: string; source_url: string | null; source_title: string | null }): Promise<void> {
  const token = await (await fetch(`${BRIDGE}/token`)).text()
  const r = await fetch(`${BRIDGE}/extract`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: JSON.stringify(page),
  })
  if (r.status !== 200) throw new Error(`the bridge answered ${r.status}`)
}

function realPage(html: string): Scenario {
  const title = /<title>([^<]*)<\/title>/i.exec(html)?.[1]?.trim() ?? null
  return {
    name: 'real page',
    zoomName: 'wheel zoom (20 steps)',
    async run(script, renderer) {
      const app = await startApp(script, renderer)
      let map: MapFigures
      let atoms: BareAtom[]
      try {
        const ready = await app.execute<{ sqlWatched: boolean }>(`return ${BENCH}.prepare()`)
        await bridgeReady()
        await app.execute(`return ${BENCH}.armImport()`)
        await postToBridge({ html, source_url: null, source_title: title })
        const button = await app.waitFor('[data-testid="page-import"] [data-mode="syntactic"]', 30_000)
        await app.request('POST', `/element/${button}/click`, {})
        const imported = await app.execute<{ storedMs: number; shownMs: number; atoms: number }>(`return await ${BENCH}.importTimes(120000)`)
        map = { ...imported, rssKiB: rssNow(app), zoom: null, pan: null, undo: null, redo: null, notes: [] }
        if (!ready.sqlWatched) map.notes.push('the statements sent cannot be watched here: no time to stored for undo and redo')
        await app.execute(`return await ${BENCH}.startAtRoot()`)
        await gestures(app, map)
        await undoRedo(app, map)
        atoms = await app.execute(`return ${BENCH}.sessionMap()`)
      } finally {
        await app.close()
      }
      return { map, bare: await bareField(script, renderer, atoms) }
    },
  }
}

/** A generated map stored through the page's data layer and opened as the sessions panel opens it. */
async function openStored(app: App, store: string, id: string, settleFrames: number): Promise<MapFigures> {
  const t0 = Date.now()
  const stored = await app.execute<{ rootId: string; atoms: number }>(`return await ${BENCH}.${store}`)
  const storedMs = Date.now() - t0
  const o = await app.execute<{ shownMs: number }>(
    `return await ${BENCH}.open(arguments[0], arguments[1], arguments[2], 120000, arguments[3])`,
    id,
    stored.rootId,
    ROOT_TITLE,
    settleFrames,
  )
  return { atoms: stored.atoms, storedMs, shownMs: o.shownMs, rssKiB: null, zoom: null, pan: null, undo: null, redo: null, notes: [] }
}

/**
 * A generated map stored and opened in a fresh window, then a zoom and a pan, and
 * the bare field of its atoms. `atOnce`: the zoom goes out to the far view and back
 * as soon as the map is fitted; else it runs once the page has been still a while.
 */
function generatedMap(name: string, store: (id: string) => string, atoms: () => BareAtom[], atOnce: boolean): Scenario {
  return {
    name,
    zoomName: atOnce ? 'zoom out and back at once (10 + 10 steps)' : 'wheel zoom (20 steps)',
    async run(script, renderer) {
      const app = await startApp(script, renderer)
      let map: MapFigures
      try {
        const id = `map-scale-${name.replace(/ /g, '-')}`
        map = await openStored(app, store(id), id, 0)
        if (!atOnce) await app.execute(`return await ${BENCH}.stillPage(30, 60000)`)
        await gestures(app, map, atOnce ? 'appOutAndBack()' : 'appZoom()')
        map.rssKiB = rssNow(app)
      } finally {
        await app.close()
      }
      return { map, bare: await bareField(script, renderer, atoms(), atOnce) }
    },
  }
}

const longBonds = generatedMap(
  'long bonds',
  (id) => `storeLongBonds(${LONG_ATOMS}, ${LONG_LINKS}, '${id}')`,
  () => generateLongBondMap(LONG_ATOMS, LONG_LINKS, 'bare').atoms,
  false,
)
const wideTree = generatedMap('wide tree', (id) => `storeWideTree(${WIDE_ATOMS}, '${id}')`, () => generateWideTreeMap(WIDE_ATOMS, 'bare').atoms, true)

function printRound(name: string, zoomName: string, round: number, r: Round): void {
  const m = r.map
  const lines = [
    `${m.atoms} atoms: stored ${ms(m.storedMs)}, first card shown ${ms(m.shownMs)}; web process ${mib(m.rssKiB)} resident (bare field ${mib(r.bare.rssKiB)})`,
    m.zoom ? `map ${zoomName}: ${gestureLine(m.zoom)}` : null,
    `bare field ${zoomName}: ${gestureLine(r.bare.zoom)}`,
    m.pan ? `map pan (2 s): ${gestureLine(m.pan)}` : null,
    `bare field pan (2 s): ${gestureLine(r.bare.pan)}`,
    m.undo ? `undo of one moved card: drawn ${ms(m.undo.redrawnMs)} after the key, stored ${ms(m.undo.storedMs)} (${m.undo.statements ?? 'n/a'} statements)` : null,
    m.redo ? `redo of one moved card: drawn ${ms(m.redo.redrawnMs)} after the key, stored ${ms(m.redo.storedMs)} (${m.redo.statements ?? 'n/a'} statements)` : null,
    ...m.notes,
  ]
  for (const l of lines) if (l) console.log(`${tag} ${name}, round ${round}: ${l}`)
}

/** The figures of a round that may be missing. */
function values(rounds: Round[], f: (r: Round) => number | null | undefined): number[] {
  return rounds.map(f).filter((x): x is number => x !== null && x !== undefined && Number.isFinite(x))
}
/** The median over rounds of a figure that may be missing. */
function med(rounds: Round[], f: (r: Round) => number | null | undefined): number | null {
  const xs = values(rounds, f)
  return xs.length ? median(xs) : null
}
/** The worst over rounds of a figure that may be missing. */
function worstOf(rounds: Round[], f: (r: Round) => number | null | undefined): number | null {
  const xs = values(rounds, f)
  return xs.length ? Math.max(...xs) : null
}

function printSummary(name: string, rounds: Round[]): void {
  if (rounds.length === 0) return
  const p95 = (g: GestureFrames | null | undefined) => frameStats(g?.steps ?? [])?.p95
  /** The worst frame of the gesture itself (with 20 steps, p95 is the second-worst). */
  const worst = (g: GestureFrames | null | undefined) => frameStats(g?.steps ?? [])?.worst
  const afterWorst = (g: GestureFrames | null | undefined) => frameStats(g?.after ?? [])?.worst
  const fig = {
    stored: med(rounds, (r) => r.map.storedMs),
    shown: med(rounds, (r) => r.map.shownMs),
    zoom: med(rounds, (r) => p95(r.map.zoom)),
    zoomMedian: med(rounds, (r) => frameStats(r.map.zoom?.steps ?? [])?.median),
    zoomWorst: med(rounds, (r) => worst(r.map.zoom)),
    zoomWorstOfAll: worstOf(rounds, (r) => worst(r.map.zoom)),
    zoomAfter: med(rounds, (r) => afterWorst(r.map.zoom)),
    bareZoom: med(rounds, (r) => p95(r.bare.zoom)),
    bareZoomWorst: med(rounds, (r) => worst(r.bare.zoom)),
    pan: med(rounds, (r) => p95(r.map.pan)),
    panWorst: med(rounds, (r) => worst(r.map.pan)),
    barePan: med(rounds, (r) => p95(r.bare.pan)),
    enter: med(rounds, (r) => crossings(r.map.zoom).enter),
    leave: med(rounds, (r) => crossings(r.map.zoom).leave),
    enterOfAll: worstOf(rounds, (r) => crossings(r.map.zoom).enter),
    leaveOfAll: worstOf(rounds, (r) => crossings(r.map.zoom).leave),
    rss: med(rounds, (r) => r.map.rssKiB),
    bareRss: med(rounds, (r) => r.bare.rssKiB),
    undo: med(rounds, (r) => r.map.undo?.redrawnMs),
    undoStored: med(rounds, (r) => r.map.undo?.storedMs),
    redo: med(rounds, (r) => r.map.redo?.redrawnMs),
    redoStored: med(rounds, (r) => r.map.redo?.storedMs),
  }
  console.log(
    `${tag} ${name}, median of ${rounds.length}: stored ${ms(fig.stored)}, shown ${ms(fig.shown)}; ` +
      `zoom p95 ${ms(fig.zoom)} (median ${ms(fig.zoomMedian)}, worst of the gesture ${ms(fig.zoomWorst)}, of every round ${ms(fig.zoomWorstOfAll)}, ` +
      `the second after it ${ms(fig.zoomAfter)}) beside the bare field's ${ms(fig.bareZoom)} (worst ${ms(fig.bareZoomWorst)}); ` +
      `pan p95 ${ms(fig.pan)} (worst ${ms(fig.panWorst)}) beside ${ms(fig.barePan)}; ` +
      `far view in ${ms(fig.enter)}, out ${ms(fig.leave)} (of every round ${ms(fig.enterOfAll)} / ${ms(fig.leaveOfAll)}); ` +
      `resident ${mib(fig.rss)} beside ${mib(fig.bareRss)}` +
      (fig.undo !== null ? `; undo ${ms(fig.undo)} (stored ${ms(fig.undoStored)}), redo ${ms(fig.redo)} (stored ${ms(fig.redoStored)})` : ''),
  )
  const s = (figure: string, value: string, reference: string, goal: string) => summary('map-scale', `${name}: ${figure}`, value, reference, goal)
  const from = name.startsWith('real page') ? 'from the click on "Syntactic"' : 'from the start of the write / of the open'
  s('time to stored', ms(fig.stored), from, '-')
  s('time to first card shown', ms(fig.shown), from, '-')
  s('zoom frame p95 / worst', `${ms(fig.zoom)} / ${ms(fig.zoomWorst)}`, `bare field ${ms(fig.bareZoom)} / ${ms(fig.bareZoomWorst)}`, 'p95 no slower than the bare field; under 50 ms')
  s('pan frame p95 / worst', `${ms(fig.pan)} / ${ms(fig.panWorst)}`, `bare field ${ms(fig.barePan)}`, 'p95 no slower than the bare field; under 50 ms')
  s(
    'worst frame into / out of the far view',
    `${ms(fig.enter)} / ${ms(fig.leave)}`,
    `worst of ${rounds.length} rounds ${ms(fig.enterOfAll)} / ${ms(fig.leaveOfAll)}`,
    'under 250 ms',
  )
  s('web process resident', mib(fig.rss), `bare field ${mib(fig.bareRss)}`, '-')
  if (fig.undo !== null) {
    s('undo, key to map drawn', ms(fig.undo), `stored ${ms(fig.undoStored)}`, 'under 100 ms')
    s('redo, key to map drawn', ms(fig.redo), `stored ${ms(fig.redoStored)}`, 'under 100 ms')
    s('undo / redo, key to stored', `${ms(fig.undoStored)} / ${ms(fig.redoStored)}`, `drawn ${ms(fig.undo)} / ${ms(fig.redo)}`, 'under 100 ms')
  }
}

/** What a renderer is, by what runs in the web process. */
async function rendererKind(script: string, renderer: Renderer): Promise<boolean | null> {
  const app = await startApp(script, renderer)
  try {
    return acceleratedRendering(app.driver.pid!)
  } finally {
    await app.close()
  }
}

const kindName = (accelerated: boolean | null) =>
  accelerated === null ? 'renderer unknown' : accelerated ? 'accelerated renderer' : 'renderer without acceleration'

/**
 * The renderer the program gets as `make run` starts it (no renderer variable:
 * the program and WebKit choose), and WebKit's other one, forced by its variable.
 */
async function renderers(script: string): Promise<Renderer[]> {
  const users: Renderer = { name: '', env: AS_USERS_RUN_IT }
  const accelerated = await rendererKind(script, users)
  users.name = `as make run starts it (${kindName(accelerated)})`
  if (!BOTH_RENDERERS || accelerated === null) return [users]
  const other: Renderer = { name: '', env: { [RENDERER_VARIABLE]: accelerated ? '1' : '0' } }
  const otherAccelerated = await rendererKind(script, other)
  other.name = `${RENDERER_VARIABLE}=${other.env[RENDERER_VARIABLE]} (${kindName(otherAccelerated)})`
  return otherAccelerated === accelerated ? [users] : [users, other]
}

it('the map at real scale: a book-sized page, a map of long bonds and a wide tree, beside a bare field', async () => {
  const script = await pageBundle('bench/mapScale.page.ts', 'kavriMapScaleBench')
  const html = existsSync(BOOK) ? readFileSync(BOOK, 'utf8') : null
  console.log(
    `${tag} ${RUNS} rounds; zoom from the fit: 8 steps out, 10 in, 2 out, one per frame (the wide tree: at once, 10 out and 10 in); pan at the fit's zoom for 2 s`,
  )
  if (html === null)
    console.log(`${tag} real page: not measured: ${BOOK} is missing (the book printed on one page, kept beside the repository in shared/data)`)
  const scenarios = [...(html !== null ? [realPage(html)] : []), longBonds, wideTree]
  const list = await renderers(script)
  const rounds = new Map<string, Round[]>()
  for (let round = 1; round <= RUNS; round++) {
    console.log(`${tag} round ${round}: ${loadLine()}`)
    for (const renderer of list)
      for (const scenario of scenarios) {
        const name = `${scenario.name}, ${renderer.name}`
        try {
          const r = await scenario.run(script, renderer)
          rounds.set(name, [...(rounds.get(name) ?? []), r])
          printRound(name, scenario.zoomName, round, r)
        } catch (e) {
          console.log(`${tag} ${name}, round ${round}: not measured: ${errorText(e)}`)
        }
      }
  }
  console.log(`${tag} ${loadLine()}`)
  for (const [name, rs] of rounds) printSummary(name, rs)
}, 7_200_000)
