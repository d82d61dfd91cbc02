// Data layer benchmark (not a test): imports a generated 5,000-atom,
// 500-link session file through an in-process SQLite, and takes 60 edits
// (each an undo step) and 10 undos through the atoms store on a 2,000-atom map,
// beside the same states written whole. Prints time, statements and heap.
import { it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { serialiseSessionFile } from '../frontend/data/sessionFile'
import { importSession } from '../frontend/app/sessionFileIo'
import { loadSessions, saveAtoms, saveSession, writeAtomsState } from '../frontend/data/db'
import { useAtomsStore } from '../frontend/stores/atoms'
import { useHistoryStore, type Snapshot } from '../frontend/stores/history'
import { useSessionsStore } from '../frontend/stores/sessions'
import { installFakeHost } from '../frontend/data/testing/fakeHost'
import { PlainAtoms } from '../frontend/stores/testing/plainAtoms'
import { useFreshDb } from '../frontend/data/testing/fixtures'
import { summary } from './benchFigures'
import { generateSession, rng } from './sessionGenerator'

const gc = (globalThis as { gc?: () => void }).gc ?? (() => undefined)
const heapMiB = () => {
  gc()
  return process.memoryUsage().heapUsed / 2 ** 20
}
const ms = (t0: number) => (performance.now() - t0).toFixed(1)


it('import of a 5,000-atom, 500-link session file', async () => {
  setActivePinia(createPinia())
  const { conn } = await useFreshDb()
  const host = installFakeHost()
  const dir = await mkdtemp(join(tmpdir(), 'kavri-bench-'))
  try {
    const { session, atoms, links } = generateSession(5000, 500)
    const path = join(dir, 'bench.kavri.json')
    const text = serialiseSessionFile(session, atoms, links)
    await writeFile(path, text)
    host.dialogAnswers.push(path)
    const store = new PlainAtoms()
    await saveSession({ ...session, id: 'warm-up' }) // open the database and run the schema first
    conn.sent.length = 0
    const t0 = performance.now()
    await importSession(store)
    const total = ms(t0)
    const byKind = new Map<string, number>()
    for (const s of conn.sent) {
      const key = s.query.split(/\s/).slice(0, 3).join(' ')
      byKind.set(key, (byKind.get(key) ?? 0) + 1)
    }
    const values = conn.sent.reduce((n, s) => n + s.values.length, 0)
    console.log(`[bench:data] import: file ${(text.length / 2 ** 20).toFixed(2)} MiB, ${total} ms, ${conn.sent.length} statements, ${values} bound values`)
    summary('data', 'session file import, 5,000 atoms (sql.js)', `${total} ms`, '-', '-')
    for (const [k, n] of byKind) console.log(`[bench:data]   ${n} × ${k}`)
    const stored = conn.rows('SELECT count(*) AS n FROM atoms WHERE session_id <> $1', ['warm-up'])[0].n
    console.log(`[bench:data]   stored atoms ${stored}, links ${conn.rows('SELECT count(*) AS n FROM skia_links')[0].n}`)
  } finally {
    host.uninstall()
    await rm(dir, { recursive: true, force: true })
  }
})

it('60 snapshots and 10 undos on a 2,000-atom map', async () => {
  setActivePinia(createPinia())
  const { conn } = await useFreshDb()
  const { session, atoms: generated } = generateSession(2000, 0, 'map')
  await saveSession(session)
  await saveAtoms(generated)
  // The map is the one on screen, as when the user works on it.
  const sessions = useSessionsStore()
  sessions.replaceSessions([session])
  sessions.setActive(session.id)
  const store = useAtomsStore()
  const history = useHistoryStore()
  store.addAtoms(generated.map((a) => ({ ...a })))
  const rand = rng(3)

  const heap0 = heapMiB()
  let t0 = performance.now()
  store.resetHistory()
  for (let i = 1; i < 60; i++) {
    // One small edit per step, as the user makes them: a move, a title, a new atom.
    const a = store.atoms[Math.floor(rand() * store.atoms.length)]
    if (i % 10 === 0) await store.createIndependentAtom('map', `New ${i}`, '')
    else if (i % 2 === 0) await store.commitAtomEdit(a.id, `${a.title} (${i})`, a.body)
    else store.setPositionsBatch([{ id: a.id, x: store.positions.get(a.id)!.x + 10, y: store.positions.get(a.id)!.y }])
  }
  const pushTime = ms(t0)
  await loadSessions() // every write started above has landed
  const heap1 = heapMiB()
  console.log(`[bench:data] 60 steps on ${store.atoms.length} atoms: ${pushTime} ms, heap +${(heap1 - heap0).toFixed(2)} MiB (history ${history._stack.length})`)

  conn.sent.length = 0
  t0 = performance.now()
  const states: Snapshot[] = []
  for (let i = 0; i < 10; i++) {
    const snap = history.travel(-1)!
    states.push(snap)
    await store.applySnapshot(snap)
  }
  const undoMs = performance.now() - t0
  const undoStatements = conn.sent.length
  console.log(`[bench:data] 10 undos through the store (${store.atoms.length} atoms): ${undoMs.toFixed(1)} ms, ${undoStatements} statements, heap ${heapMiB().toFixed(1)} MiB`)

  // The same ten states written whole, every atom of each, as a reference.
  conn.sent.length = 0
  let live = new Set(store.atoms.map((a) => a.id))
  t0 = performance.now()
  for (const snap of states) {
    const keep = new Set(snap.atoms.map((a) => a.id))
    const removed = [...live].filter((id) => !keep.has(id))
    await writeAtomsState(
      removed,
      snap.atoms.map((a) => {
        const p = snap.positions.get(a.id)
        return p ? { ...a, x: p.x, y: p.y } : { ...a }
      }),
    )
    live = keep
  }
  const wholeMs = performance.now() - t0
  console.log(`[bench:data] the same 10 states written whole: ${wholeMs.toFixed(1)} ms, ${conn.sent.length} statements`)
  summary('data', 'undo on 2,000 atoms, written (each)', `${(undoMs / 10).toFixed(1)} ms`, `written whole ${(wholeMs / 10).toFixed(1)} ms`, '-')
})
