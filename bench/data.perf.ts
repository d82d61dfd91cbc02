// Data layer benchmark (not a test): imports a generated 5,000-atom,
// 500-link session file through an in-process SQLite, and takes 60 undo
// snapshots plus 10 undos on a 2,000-atom map. Prints time, statements and heap.
import { it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { serialiseSessionFile } from '../frontend/data/sessionFile'
import { importSession } from '../frontend/app/sessionFileIo'
import { saveAtoms, saveSession, writeAtomsState } from '../frontend/data/db'
import { useHistoryStore } from '../frontend/stores/history'
import { installFakeHost } from '../frontend/data/testing/fakeHost'
import { PlainAtoms } from '../frontend/stores/testing/plainAtoms'
import { useFreshDb } from '../frontend/data/testing/fixtures'
import type { Position } from '../frontend/stores/atomsContract'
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
  const { session, atoms } = generateSession(2000, 0, 'map')
  await saveSession(session)
  await saveAtoms(atoms)
  const live = atoms.map((a) => ({ ...a }))
  const positions = new Map<string, Position>(live.map((a) => [a.id, { x: a.x!, y: a.y! }]))
  const history = useHistoryStore()
  const rand = rng(3)

  const heap0 = heapMiB()
  let t0 = performance.now()
  history.push(live, positions)
  for (let i = 1; i < 60; i++) {
    // One small edit per step, as the user makes them: a move, a title, a new atom.
    const k = Math.floor(rand() * live.length)
    positions.set(live[k].id, { x: positions.get(live[k].id)!.x + 10, y: positions.get(live[k].id)!.y })
    live[k] = { ...live[k], title: `${live[k].title} (${i})` }
    if (i % 10 === 0) {
      const id = `new-${i}`
      live.push({ ...live[0], id, parent_id: live[0].id, depth: 1, timestamp: 9000 + i })
      positions.set(id, { x: 0, y: 0 })
    }
    history.push(live, positions)
  }
  const pushTime = ms(t0)
  const heap1 = heapMiB()
  console.log(`[bench:data] 60 snapshots of ${live.length} atoms: ${pushTime} ms, heap +${(heap1 - heap0).toFixed(2)} MiB (stack ${history._stack.length})`)

  conn.sent.length = 0
  t0 = performance.now()
  for (let i = 0; i < 10; i++) {
    const snap = history.travel(-1)!
    const keep = new Set(snap.atoms.map((a) => a.id))
    const removed = live.filter((a) => !keep.has(a.id)).map((a) => a.id)
    const state = snap.atoms.map((a) => {
      const p = snap.positions.get(a.id)
      return p ? { ...a, x: p.x, y: p.y } : { ...a }
    })
    await writeAtomsState(removed, state)
    live.splice(0, live.length, ...state)
  }
  console.log(`[bench:data] 10 undos (each writes ${live.length} atoms): ${ms(t0)} ms, ${conn.sent.length} statements, heap ${heapMiB().toFixed(1)} MiB`)
})
