// @vitest-environment jsdom
// Undo and redo write only what differs between the map on screen and the state
// travelled to. For every kind of change the database must end exactly as
// writing the whole state would leave it: each case is undone and redone
// through the store on one in-process SQLite (sql.js), and each result is
// compared with a copy of the database taken just before, on which the whole
// state is written instead.
import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import * as db from '../data/db'
import type { Atom } from '../data/records'
import { makeAtom, makeSession, useFreshDb, type FreshDb } from '../data/testing/fixtures'
import { SqlJsConnection, type SentStatement } from '../data/testing/sqlJsConnection'
import { finitePosition } from '../map/point'
import { openaiTextReply } from '../../tests/fakes/modelServer'
import { useLocalModelServer } from '../providers/testing/localModel'
import { useAtomsStore } from './atoms'
import { useHistoryStore, type Snapshot } from './history'
import { useSessionsStore } from './sessions'
import { useSettingsStore } from './settings'
import { holdRetries } from './testing/heldRetries'

let fresh: FreshDb
const local = useLocalModelServer()
// What the undo writes is checked: the retry of a failed rewrite waits until the test ends.
holdRetries()

beforeEach(async () => {
  localStorage.clear()
  setActivePinia(createPinia())
  fresh = await useFreshDb()
  const session = makeSession({ id: 's1', parserMode: 'ai' })
  await db.saveSession(session)
  useSessionsStore().replaceSessions([session])
  useSessionsStore().setActive('s1')
})

/** The retry of the unstructured atom u in a session of the given mode, by the local model. */
async function retryU(mode: 'manual' | 'semantic') {
  const settings = useSettingsStore()
  settings.parserProvider = 'ollama'
  settings.parserModel = 'local-parser'
  useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: mode })])
  await useAtomsStore().retryUnstructured('u')
}

/** Two moves of b, so that undo goes to a state that already holds what came before them. */
function twoMoves() {
  const s = useAtomsStore()
  s.setPositionsBatch([{ id: 'b', x: 700, y: 130 }])
  s.setPositionsBatch([{ id: 'b', x: 800, y: 130 }])
}

const TABLES = ['sessions ORDER BY id', 'atoms ORDER BY id', 'skia_links ORDER BY id', 'app_meta ORDER BY key']
const dump = (conn: SqlJsConnection) => TABLES.map((t) => conn.rows(`SELECT * FROM ${t}`))

/** Root r with children a (which has child c) and b; u is unstructured. */
async function map() {
  const s = useAtomsStore()
  const list: Atom[] = [
    makeAtom({ id: 'r', title: 'Root', x: 0, y: 0 }),
    makeAtom({ id: 'a', title: 'A', parent_id: 'r', depth: 1, x: 0, y: 130 }),
    makeAtom({ id: 'c', title: 'C', parent_id: 'a', depth: 2, x: 0, y: 260, color: '#7a1a1a' }),
    makeAtom({ id: 'b', title: 'B', parent_id: 'r', depth: 1, x: 310, y: 130 }),
    makeAtom({ id: 'u', title: 'U', body: 'raw text', x: 900, y: 0, unstructured: true }),
  ]
  s.addAtoms(list.map((a) => ({ ...a })))
  await db.saveAtoms(list.map((a) => ({ ...a, unstructured: undefined })))
  s.resetHistory()
  return s
}

/** What the store writing the state whole would send: the atoms it drops, and every atom of the state with its place. */
function wholeState(onScreen: readonly Atom[], snap: Snapshot) {
  const held = new Set(snap.atoms.map((a) => a.id))
  const removed = onScreen.filter((a) => !a.error && !held.has(a.id)).map((a) => a.id)
  const atoms = snap.atoms.map((a) => {
    const p = finitePosition(snap.positions.get(a.id))
    const out: Atom = p ? { ...a, x: p.x, y: p.y } : { ...a }
    delete out.unstructured
    return out
  })
  return { removed, atoms }
}

/**
 * Travels one step through the store and checks the database against writing
 * the whole state on a copy taken before. Returns how many atoms the store
 * sent whole and how many it sent only the place of.
 */
async function travelAndCompare(step: -1 | 1): Promise<[whole: number, places: number]> {
  const s = useAtomsStore()
  await db.loadSessions() // every write started before has landed
  const copy = await SqlJsConnection.create(fresh.conn.db.export())
  fresh.conn.db.run('PRAGMA foreign_keys = ON')
  const snap = useHistoryStore().travel(step)!
  const reference = wholeState(s.atoms, snap)
  const sentBefore = fresh.conn.sent.length
  await s.applySnapshot(snap)
  const sent = fresh.conn.sent.slice(sentBefore)
  const atomsSent = sent.filter((x) => x.query.startsWith('INSERT OR REPLACE INTO atoms')).reduce((n, x) => n + x.values.length / 15, 0)
  const placesSent = sent.filter((x) => x.query.startsWith('UPDATE atoms SET x = v.')).reduce((n, x) => n + x.values.length / 3, 0)

  await useFreshDb(copy)
  await db.writeAtomsState(reference.removed, reference.atoms)
  const want = dump(copy)
  await useFreshDb(fresh.conn)
  expect(dump(fresh.conn)).toEqual(want)
  return [atomsSent, placesSent]
}

/** The atoms an undo and a redo send: [whole, only the place]. */
type Writes = [whole: number, places: number]
type Case = [name: string, change: () => unknown | Promise<unknown>, undoWrites: Writes, redoWrites: Writes]

const cases: Case[] = [
  ['a moved card', () => useAtomsStore().setPositionsBatch([{ id: 'b', x: 620, y: 400 }]), [0, 1], [0, 1]],
  ['an edited title and body', () => useAtomsStore().commitAtomEdit('b', 'B edited', 'a body'), [1, 0], [1, 0]],
  [
    'an added atom (insert, then its edit)',
    async () => {
      const s = useAtomsStore()
      const child = s.insertAtomChild('b')!
      await s.commitAtomEdit(child.id, 'New child', '')
    },
    [0, 0],
    [1, 0],
  ],
  ['a deleted subtree', () => useAtomsStore().deleteAtomWithDescendants('a'), [2, 0], [0, 0]],
  ['a re-parented chain (delete, keeping the chain)', () => useAtomsStore().deleteAtomKeepChain('a'), [2, 0], [1, 0]],
  [
    'a colour',
    () => {
      const s = useAtomsStore()
      s.setAtomColor('b', '#25d366')
      s.pushSnapshot()
    },
    [1, 0],
    [1, 0],
  ],
  ['a fan of children', () => useAtomsStore().toggleCluster('r'), [1, 2], [1, 2]],
  ['nothing changed', () => useAtomsStore().pushSnapshot(), [0, 0], [0, 0]],
  [
    'an unstructured atom kept as it is (its mark is never stored), then two moves',
    () => {
      useAtomsStore().dismissUnstructured('u')
      twoMoves()
    },
    [0, 1],
    [0, 1],
  ],
  [
    'a retry that found no structure (the atom keeps its text), then two moves',
    async () => {
      await retryU('manual')
      twoMoves()
    },
    [0, 1],
    [0, 1],
  ],
  [
    'a retry that found children, then two moves',
    async () => {
      local.enqueue(openaiTextReply(JSON.stringify([{ title: 'Found', raw_content: 'found' }])))
      await retryU('semantic')
      twoMoves()
    },
    [0, 1],
    [0, 1],
  ],
]

describe('undo and redo write only what differs', () => {
  it.each(cases)('%s: the database ends as the whole state written', async (_name, change, undoWrites, redoWrites) => {
    await map()
    await change()
    expect(await travelAndCompare(-1)).toEqual(undoWrites)
    expect(await travelAndCompare(1)).toEqual(redoWrites)
  })

  const theMove = (x: SentStatement) => x.query.startsWith('UPDATE atoms SET x')
  const atomWrite = (x: SentStatement) => x.query.startsWith('INSERT OR REPLACE INTO atoms')
  const atomDelete = (x: SentStatement) => x.query.startsWith('DELETE FROM atoms')
  const storedAt = (id: string) => fresh.conn.rows(`SELECT x, y FROM atoms WHERE id = '${id}'`)[0]

  it.each<[string, boolean, Writes]>([
    // name, the write of the whole map after the failure fails too, atoms the undo writes
    ['the whole map is written right after it, then only what differs again', false, [0, 1]],
    ['when that write fails too, the next undo writes the whole state', true, [5, 0]],
  ])('after a failed write, %s', async (_name, rewriteFails, undoWrites) => {
    const s = await map()
    fresh.conn.failNext(theMove)
    s.setPositionsBatch([{ id: 'b', x: 620, y: 400 }])
    if (rewriteFails) fresh.conn.failNext(atomWrite)
    await db.operationsEnded()
    expect(storedAt('b')).toEqual(rewriteFails ? { x: 310, y: 130 } : { x: 620, y: 400 })
    s.setPositionsBatch([{ id: 'c', x: 5, y: 5 }])
    // The state before the last move holds b where the screen has it.
    expect(await travelAndCompare(-1)).toEqual(undoWrites)
    expect(storedAt('b')).toEqual({ x: 620, y: 400 })
    expect(await travelAndCompare(1)).toEqual([0, 1])
  })

  it.each([
    ['by the write of the whole map right after it', false],
    ['by the whole state the next undo writes, when that write fails too', true],
  ])('a delete whose write failed is made again %s', async (_name, rewriteFails) => {
    const s = await map()
    const stored = () => fresh.conn.rows("SELECT id FROM atoms WHERE id IN ('a', 'c') ORDER BY id").map((r) => r.id)
    fresh.conn.failNext(atomDelete)
    s.deleteAtomWithDescendants('a')
    if (rewriteFails) fresh.conn.failNext(atomDelete)
    await db.operationsEnded()
    expect(stored()).toEqual(rewriteFails ? ['a', 'c'] : [])
    s.setPositionsBatch([{ id: 'b', x: 5, y: 5 }])
    // Back to the map without a and c, as the screen shows it.
    await s.applySnapshot(useHistoryStore().travel(-1)!)
    await db.operationsEnded()
    expect(s.atoms.map((a) => a.id)).toEqual(['r', 'b', 'u'])
    expect(stored()).toEqual([])
    expect(storedAt('b')).toEqual({ x: 310, y: 130 })
  })

  it('an undo and a redo of a moved card whose row holds a whole page send one statement of its place, not the page', async () => {
    const s = useAtomsStore()
    const page = '<p>' + 'a long page '.repeat(100_000) + '</p>'
    const root = makeAtom({ id: 'p', title: 'Page', raw_content: page, children_parsed: true, x: 0, y: 0 })
    s.addAtoms([{ ...root }])
    await db.saveAtoms([root])
    s.resetHistory()
    s.setPositionsBatch([{ id: 'p', x: 400, y: 90 }])
    for (const step of [-1, 1] as const) {
      await db.operationsEnded()
      const before = fresh.conn.sent.length
      await s.applySnapshot(useHistoryStore().travel(step)!)
      const sent = fresh.conn.sent.slice(before)
      expect(sent.map((x) => x.query.split(' ').slice(0, 3).join(' '))).toEqual(['UPDATE atoms SET'])
      expect(sent[0].values).toEqual(step === -1 ? ['p', 0, 0] : ['p', 400, 90])
      expect(fresh.conn.rows("SELECT x, y, length(raw_content) AS n FROM atoms WHERE id = 'p'")[0]).toEqual({
        x: step === -1 ? 0 : 400,
        y: step === -1 ? 0 : 90,
        n: page.length,
      })
    }
  })

  it('with another session in memory too, an undo of a move keeps the list itself, so nothing is drawn again but the card', async () => {
    useAtomsStore().addAtoms([makeAtom({ id: 'o', session_id: 's2', x: 5, y: 5 })])
    const s = await map()
    s.setPositionsBatch([{ id: 'b', x: 620, y: 400 }])
    const list = s.atoms
    await s.applySnapshot(useHistoryStore().travel(-1)!)
    expect(s.atoms).toBe(list)
    expect([s.positions.get('b'), s.positions.get('o')]).toEqual([{ x: 310, y: 130 }, { x: 5, y: 5 }])
  })

  it('keeps the records that did not change, so their cards are not drawn again', async () => {
    const s = await map()
    const before = new Map(s.atoms.map((a) => [a.id, a]))
    s.setPositionsBatch([{ id: 'b', x: 620, y: 400 }])
    await s.commitAtomEdit('a', 'A edited', '')
    await s.applySnapshot(useHistoryStore().travel(-2)!)
    expect(s.atoms.filter((a) => a === before.get(a.id)).map((a) => a.id)).toEqual(['r', 'c', 'b', 'u'])
    expect(s.atoms.find((a) => a.id === 'a')!.title).toBe('A')
    expect(s.positions.get('b')).toEqual({ x: 310, y: 130 })
  })
})
