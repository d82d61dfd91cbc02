// Loaded into the real page by mapScale.perf.ts. Times a page import from the
// click on "Syntactic" until the map is stored and until its first card shows,
// opens stored generated maps, measures wheel zoom and pan frames on the
// canvas and on a bare field of as many plain boxes, and times an undo and a
// redo from the key press until the map is drawn again and until the state is
// stored. Reachable as window.__kavriMapScaleBench.
import { writeImportedSession } from '../frontend/data/db'
import { generateLongBondMap, generateWideTreeMap } from './mapSession'
import {
  appPan,
  appStore,
  appZoom,
  bareZoomAndPan,
  buildBare,
  canvasView,
  nextFrame,
  openStoredSession,
  startAtRoot,
  OUT_AND_BACK,
  removeBare,
  stillPage,
  type BareAtom,
} from './mapInPage'

// ---- statements sent to the host's SQL facility ------------------------------
//
// The page's channel posts every call as one JSON text through the web view's
// message handler; watching those texts tells which statements went out and
// when the database last came to rest (every statement answered, no
// transaction open), without touching the application.

interface SqlWatch {
  statements: number
  /** Statements sent and not answered yet. */
  pending: number
  /** A BEGIN was sent and its COMMIT or ROLLBACK not answered yet. */
  open: boolean
  /** When an answer last left nothing pending and no transaction open. */
  lastRest: number | null
}
const sql: SqlWatch = { statements: 0, pending: 0, open: false, lastRest: null }
let sqlWatched = false

function watchSql(): boolean {
  if (sqlWatched) return true
  const proto = (window as unknown as { UserMessageHandler?: { prototype: { postMessage: (text: unknown) => Promise<unknown> } } })
    .UserMessageHandler?.prototype
  if (!proto || typeof proto.postMessage !== 'function') return false
  const post = proto.postMessage
  try {
    proto.postMessage = function (this: unknown, text: unknown) {
      let statement: string | null = null
      if (typeof text === 'string' && text.includes('plugin:sql|execute')) {
        try {
          const m = JSON.parse(text) as { cmd?: string; args?: { query?: string } }
          if (m.cmd === 'plugin:sql|execute') statement = String(m.args?.query ?? '')
        } catch {
          // not a call
        }
      }
      const answer = post.call(this, text)
      if (statement !== null) {
        sql.statements++
        sql.pending++
        if (statement === 'BEGIN') sql.open = true
        const ends = statement === 'COMMIT' || statement === 'ROLLBACK'
        const done = () => {
          sql.pending--
          if (ends) sql.open = false
          if (sql.pending === 0 && !sql.open) sql.lastRest = performance.now()
        }
        void answer.then(done, done)
      }
      return answer
    }
  } catch {
    return false
  }
  sqlWatched = proto.postMessage !== post
  return sqlWatched
}

// ---- the page import -----------------------------------------------------------

interface ImportWatch {
  clicked: number | null
  stored: number | null
  shown: number | null
  sessionId: string | null
  done: Promise<void>
}
let importWatch: ImportWatch | null = null

/** Watches for the click on "Syntactic", the stored page (its undo step) and its first card on screen. */
function armImport(): void {
  const atoms = appStore('atoms')
  const sessions = appStore('sessions')
  const history = appStore('history')
  const before = new Set<string>(sessions.sessions.map((s: { id: string }) => s.id))
  let resolveDone: () => void = () => undefined
  const w: ImportWatch = { clicked: null, stored: null, shown: null, sessionId: null, done: new Promise((r) => (resolveDone = r)) }
  importWatch = w
  const check = () => {
    if (w.stored !== null && w.shown !== null) {
      observer.disconnect()
      stopHistory()
      resolveDone()
    }
  }
  document.addEventListener(
    'click',
    (e) => {
      if ((e.target as Element | null)?.closest?.('[data-mode="syntactic"]')) w.clicked ??= performance.now()
    },
    true,
  )
  const newSession = () => {
    if (w.sessionId === null) {
      const id = sessions.activeSessionId as string | null
      if (id !== null && !before.has(id)) w.sessionId = id
    }
    return w.sessionId
  }
  // The import records its undo step once the atoms are written.
  const stopHistory = history.$subscribe(
    () => {
      const id = newSession()
      if (id === null || w.stored !== null) return
      const snap = history._stack[history._cursor]
      if (snap?.atoms.some((a: { session_id: string }) => a.session_id === id)) {
        w.stored = performance.now()
        check()
      }
    },
    { flush: 'sync' },
  )
  const observer = new MutationObserver((records) => {
    if (w.shown !== null) return
    const id = newSession()
    if (id === null) return
    for (const r of records)
      for (const n of Array.from(r.addedNodes)) {
        const card = n instanceof HTMLElement ? (n.matches('.canvas-card') ? n : n.querySelector<HTMLElement>('.canvas-card')) : null
        const atomId = card?.dataset.atomId
        if (!atomId) continue
        if (atoms.atoms.some((a: { id: string; session_id: string }) => a.id === atomId && a.session_id === id)) {
          const seen = performance.now()
          w.shown = seen
          // Shown: the frame after the card entered the page.
          void nextFrame().then(() => {
            void nextFrame().then((t) => {
              w.shown = Math.max(seen, t)
              check()
            })
          })
          return
        }
      }
  })
  observer.observe(document.body, { childList: true, subtree: true })
}

async function importTimes(timeoutMs: number) {
  const w = importWatch
  if (!w) throw new Error('the import is not watched')
  await Promise.race([w.done, new Promise((_, reject) => setTimeout(() => reject(new Error('the import did not finish')), timeoutMs))])
  const atoms = appStore('atoms').atoms.filter((a: { session_id: string }) => a.session_id === w.sessionId)
  await stillPage(30, 60_000)
  const t0 = w.clicked ?? NaN
  return { storedMs: w.stored! - t0, shownMs: w.shown! - t0, atoms: atoms.length, sessionId: w.sessionId }
}

// ---- undo and redo -------------------------------------------------------------

/** A rendered card near the middle of the view, wholly inside it: its id and a point on its title. */
function cardNearMiddle(): { id: string; x: number; y: number } {
  const v = canvasView()
  const box = v.scroller.getBoundingClientRect()
  let best: { id: string; x: number; y: number; d: number } | null = null
  for (const el of document.querySelectorAll<HTMLElement>('.canvas-card')) {
    const r = el.getBoundingClientRect()
    if (r.left < box.left + 40 || r.right > box.right - 200 || r.top < box.top + 60 || r.bottom > box.bottom - 60) continue
    const x = Math.round(r.left + 30)
    const y = Math.round(r.top + 12)
    const hit = document.elementFromPoint(x, y)
    if (!hit || !el.contains(hit) || hit.closest('button')) continue
    const d = Math.hypot(r.left + r.width / 2 - v.x, r.top + r.height / 2 - v.y)
    if (!best || d < best.d) best = { id: el.dataset.atomId!, x, y, d }
  }
  if (!best) throw new Error('no card wholly in view')
  return { id: best.id, x: best.x, y: best.y }
}

let travelWatch: Promise<{ redrawnMs: number; storedMs: number | null; statements: number | null }> | null = null

/** How long the database stays at rest before the write after a key counts as done. */
const REST_MS = 250

/**
 * Watches the next key press: from it until the frame that shows the card at
 * the given place (atom coordinates), and until the statements sent after it
 * are answered with no transaction left open (a single statement needs none).
 */
function armTravel(id: string, to: { x: number; y: number }, timeoutMs: number): void {
  const atoms = appStore('atoms')
  let key: number | null = null
  const statementsBefore = sql.statements
  const onKey = () => (key ??= performance.now())
  window.addEventListener('keydown', onKey, true)
  travelWatch = new Promise((resolve, reject) => {
    const end = performance.now() + timeoutMs
    const tick = async () => {
      if (performance.now() > end) {
        window.removeEventListener('keydown', onKey, true)
        reject(new Error('the map was not drawn again with the card in its place'))
        return
      }
      const p = atoms.positions.get(id)
      const el = document.querySelector<HTMLElement>(`[data-atom-id="${CSS.escape(id)}"]`)
      const root = document.querySelector<HTMLElement>('[data-testid="canvas"]')
      const [ox, oy] = (root?.dataset.origin ?? '0,0').split(',').map(Number)
      // The style keeps fewer digits than a place dragged at a zoom step can have.
      const near = (style: string, want: number) => Math.abs(parseFloat(style) - want) < 0.01
      const drawn = el && near(el.style.left, to.x + ox) && near(el.style.top, to.y + oy)
      if (key === null || !p || p.x !== to.x || p.y !== to.y || !drawn) {
        requestAnimationFrame(() => void tick())
        return
      }
      window.removeEventListener('keydown', onKey, true)
      // This frame holds the change; it is on screen once the next one starts.
      const redrawn = (await nextFrame()) - key
      const k = key
      // The state is stored when what was sent after the key is answered and
      // the database has rested since, with nothing more sent.
      let stored: number | null = null
      if (sqlWatched) {
        const until = performance.now() + timeoutMs
        const atRest = () =>
          sql.statements > statementsBefore && sql.lastRest !== null && sql.lastRest >= k && performance.now() - sql.lastRest >= REST_MS
        while (performance.now() < until && !atRest()) await new Promise((r) => setTimeout(r, 5))
        stored = atRest() ? sql.lastRest! - k : null
      }
      resolve({ redrawnMs: redrawn, storedMs: stored, statements: sqlWatched ? sql.statements - statementsBefore : null })
    }
    requestAnimationFrame(() => void tick())
  })
}

// ---- the bare field ------------------------------------------------------------

/** The shown map's atoms as the bare field takes them (bodies cut as a card's preview shows them). */
function sessionMap(): BareAtom[] {
  const atoms = appStore('atoms')
  const sessions = appStore('sessions')
  const id = sessions.activeSessionId
  return atoms.atoms
    .filter((a: { session_id: string }) => a.session_id === id)
    .map((a: BareAtom) => {
      const p = atoms.positions.get(a.id)
      return { id: a.id, title: a.title.slice(0, 60), body: a.body.slice(0, 200), parent_id: a.parent_id, x: p?.x ?? a.x, y: p?.y ?? a.y }
    })
}

;(window as unknown as { __kavriMapScaleBench: unknown }).__kavriMapScaleBench = {
  /** Deep parsing on, as the Layout tab stores it; the statement watch in place. */
  prepare() {
    const settings = appStore('settings')
    settings.syntacticDeep = true
    settings.save()
    return { sqlWatched: watchSql() }
  },
  armImport,
  importTimes,

  async storeLongBonds(n: number, links: number, sessionId: string) {
    const map = generateLongBondMap(n, links, sessionId)
    await writeImportedSession(map.session, map.atoms, map.links)
    return { rootId: map.rootId, atoms: map.atoms.length, links: map.links.length }
  },
  async storeWideTree(n: number, sessionId: string) {
    const map = generateWideTreeMap(n, sessionId)
    await writeImportedSession(map.session, map.atoms, map.links)
    return { rootId: map.rootId, atoms: map.atoms.length, links: map.links.length }
  },
  open: openStoredSession,
  stillPage,
  /** The imported page's map at zoom 0.8 with its root in view, where the gestures start. */
  async startAtRoot() {
    const session = appStore('sessions').activeSessionId
    const root = appStore('atoms').atoms.find(
      (a: { parent_id: string | null; session_id: string }) => a.parent_id === null && a.session_id === session,
    )
    if (!root) throw new Error('the imported map has no root')
    await startAtRoot(root.id, 60_000)
    await stillPage()
  },

  appZoom,
  /** Out to the far view and back, as soon as the map is open. */
  appOutAndBack: () => appZoom(OUT_AND_BACK),
  appPan,

  cardNearMiddle,
  position(id: string) {
    const p = appStore('atoms').positions.get(id)
    return p ? { x: p.x, y: p.y } : null
  },
  armTravel,
  async travelTimes() {
    if (!travelWatch) throw new Error('no key press is watched')
    return travelWatch
  },

  sessionMap,
  async bare(atoms: BareAtom[]) {
    buildBare(atoms)
    await stillPage(10)
    return { cards: atoms.length }
  },
  async bareZoomAndPan(panMs: number, outAndBack: boolean) {
    try {
      return await bareZoomAndPan(panMs, outAndBack ? OUT_AND_BACK : undefined)
    } finally {
      removeBare()
    }
  },
}
