// @vitest-environment jsdom
// Opening a session while other work goes on: the session's atoms and links
// come from the database, work that ends meanwhile keeps to its own session,
// and each undo step stays with the session it changed. Real stores on an
// in-process SQLite (sql.js); model calls go to a fake local model server.
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import * as db from '../data/db'
import type { Atom } from '../data/records'
import { holdDatabase, makeAtom, makeSession, useFreshDb, type FreshDb } from '../data/testing/fixtures'
import { openaiTextReply } from '../../tests/fakes/modelServer'
import { useLocalModelServer } from '../providers/testing/localModel'
import { useAtomsStore } from '../stores/atoms'
import { useHistoryStore } from '../stores/history'
import { useSessionsStore } from '../stores/sessions'
import { useSettingsStore } from '../stores/settings'
import { openSession } from './sessionPanel'
import { undo } from './sessionActions'
import { WAIT_FOR } from '../components/testing/waits'

const local = useLocalModelServer()
let fresh: FreshDb

const stored = (where: string) => fresh.conn.rows(`SELECT id, x, y, children_parsed FROM atoms WHERE ${where} ORDER BY id`)
const place = (id: string) => useAtomsStore().positions.get(id)

/** Session s1 (r with the expandable e) on screen with its history; s2 (x, y) stored, its atoms in memory from an earlier visit. */
async function twoSessions(s2Atoms: Atom[] = [makeAtom({ id: 'x', session_id: 's2', x: 0, y: 0 }), makeAtom({ id: 'y', session_id: 's2', x: 0, y: 200 })]) {
  const sessions = useSessionsStore()
  const list = [makeSession({ id: 's1', parserMode: 'semantic' }), makeSession({ id: 's2' })]
  for (const s of list) await db.saveSession(s)
  sessions.replaceSessions(list)
  const s1Atoms = [
    makeAtom({ id: 'r', x: 0, y: 0 }),
    makeAtom({ id: 'e', parent_id: 'r', depth: 1, x: 0, y: 130, raw_content: 'some text to split' }),
  ]
  await db.saveAtoms([...s1Atoms, ...s2Atoms])
  const atoms = useAtomsStore()
  atoms.addAtoms(s1Atoms.map((a) => ({ ...a })))
  sessions.setActive('s1')
  atoms.resetHistory()
  return atoms
}

beforeEach(async () => {
  localStorage.clear()
  setActivePinia(createPinia())
  fresh = await useFreshDb()
  const settings = useSettingsStore()
  settings.parserProvider = 'ollama'
  settings.parserModel = 'local-parser'
})

describe('opening a session', () => {
  it('an expansion that ends after another session was opened keeps to its own session: no undo step there, and undo there leaves it', async () => {
    const atoms = await twoSessions()
    let answer!: () => void
    const held = new Promise<void>((resolve) => (answer = resolve))
    local.enqueue({ ...openaiTextReply(JSON.stringify([{ title: 'One', body: 'one', parent_id: null, noise: false }])), hold: held })
    const expanding = atoms.deepParseAtom('e')
    await vi.waitFor(() => expect(local.calls).toHaveLength(1), WAIT_FOR)
    expect(await openSession('s2')).toBe(true)
    atoms.setPositionsBatch([{ id: 'x', x: 90, y: 90 }])
    answer()
    await expanding
    const children = atoms.atoms.filter((a) => a.parent_id === 'e').map((a) => a.id)
    expect(children).toHaveLength(1)
    expect(useHistoryStore()._stack).toHaveLength(2)

    await undo()
    await undo()
    await db.operationsEnded()
    expect(place('x')).toEqual({ x: 0, y: 0 })
    expect(stored("id = 'x'")).toEqual([expect.objectContaining({ x: 0, y: 0 })])
    // The expansion is on the map of s1 and in the database.
    expect(atoms.atoms.find((a) => a.id === 'e')!.children_parsed).toBe(true)
    expect(atoms.atoms.filter((a) => a.parent_id === 'e').map((a) => a.id)).toEqual(children)
    expect(stored("id = 'e'")).toEqual([expect.objectContaining({ children_parsed: 1 })])
    expect(stored("parent_id = 'e'").map((r) => r.id)).toEqual(children)
  })

  it('keeps what was changed while its atoms were being read: a move and a delete', async () => {
    const atoms = await twoSessions([
      makeAtom({ id: 'x', session_id: 's2', x: 0, y: 0 }),
      makeAtom({ id: 'y', session_id: 's2', x: 0, y: 200 }),
      makeAtom({ id: 'z', session_id: 's2', x: 0, y: 400 }),
    ])
    // s2 was open before: its atoms are in memory.
    atoms.addAtoms(await db.loadAtoms('s2'))
    const release = holdDatabase()
    const opening = openSession('s2')
    atoms.setPositionsBatch([{ id: 'x', x: 300, y: 40 }])
    atoms.deleteAtomWithDescendants('y')
    release()
    expect(await opening).toBe(true)
    await db.operationsEnded()
    expect(atoms.atoms.filter((a) => a.session_id === 's2').map((a) => a.id).sort()).toEqual(['x', 'z'])
    expect(place('x')).toEqual({ x: 300, y: 40 })
    expect(stored("session_id = 's2'").map((r) => [r.id, r.x, r.y])).toEqual([['x', 300, 40], ['z', 0, 400]])
  })

  it('undo does nothing until the session opened is loaded; its history then begins with it', async () => {
    const atoms = await twoSessions()
    atoms.setPositionsBatch([{ id: 'e', x: 500, y: 500 }])
    const release = holdDatabase()
    const opening = openSession('s2')
    await undo()
    expect(place('e')).toEqual({ x: 500, y: 500 })
    release()
    await opening
    expect(useHistoryStore()._stack).toHaveLength(1)
    atoms.setPositionsBatch([{ id: 'x', x: 7, y: 7 }])
    await undo()
    expect(place('x')).toEqual({ x: 0, y: 0 })
    expect(place('e')).toEqual({ x: 500, y: 500 })
  })

  it('stores the place given to atoms stored without one, so they stand there again later', async () => {
    await twoSessions([
      makeAtom({ id: 'x', session_id: 's2', x: 0, y: 0 }),
      makeAtom({ id: 'y', session_id: 's2', parent_id: 'x', depth: 1 }),
      makeAtom({ id: 'z', session_id: 's2', parent_id: 'x', depth: 1 }),
    ])
    expect(stored("id = 'y'")).toEqual([expect.objectContaining({ x: null, y: null })])
    await openSession('s2')
    await db.operationsEnded()
    const given = [place('y'), place('z')]
    expect(given.every((p) => p !== undefined)).toBe(true)
    expect(stored("id IN ('y', 'z')").map((r) => ({ x: r.x, y: r.y }))).toEqual(given)
    // Once x has moved, a new placement would put them elsewhere; the next opening shows them where they were.
    useAtomsStore().setPositionsBatch([{ id: 'x', x: 900, y: 900 }])
    await openSession('s1')
    await openSession('s2')
    expect([place('y'), place('z')]).toEqual(given)
  })
})
