// @vitest-environment jsdom
// The atoms store against the real database layer on an in-process SQLite
// (sql.js); model expansions talk to a fake local model server on loopback.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { isReactive } from 'vue'
import * as db from '../data/db'
import type { Atom } from '../data/records'
import { makeAtom, makeLink, makeSession, useFreshDb, type FreshDb } from '../data/testing/fixtures'
import { errorReply, openaiTextReply } from '../../tests/fakes/modelServer'
import { useLocalModelServer } from '../providers/testing/localModel'
import { RETRY_FAILED_BODY, useAtomsStore } from './atoms'
import { useHistoryStore } from './history'
import { useSessionsStore } from './sessions'
import { useSettingsStore } from './settings'
import { useSkiaStore } from './skia'

let fresh: FreshDb
const local = useLocalModelServer()

beforeEach(async () => {
  localStorage.clear()
  setActivePinia(createPinia())
  const settings = useSettingsStore()
  settings.parserProvider = 'ollama'
  settings.parserModel = 'local-parser'
  fresh = await useFreshDb()
  await db.saveSession(makeSession({ id: 's1' }))
  await db.saveSession(makeSession({ id: 's2' }))
  vi.restoreAllMocks()
})

/** Waits for every database operation started so far (they run in order). */
const settled = () => db.loadSessions()
const rows = (where = '1') =>
  fresh.conn.rows(`SELECT id, parent_id, depth, x, y, title, cluster, relevant, color, children_parsed FROM atoms WHERE ${where} ORDER BY id`)
const row = (id: string) => rows(`id = '${id}'`)[0]
const steps = () => useHistoryStore()._stack.length

type AtomRow = [id: string, parent: string | null, x?: number, y?: number, extra?: Partial<Atom>]

/** Atoms in memory and stored, history reset to them. */
async function mapOf(shapes: AtomRow[]) {
  const store = useAtomsStore()
  const depth = new Map<string, number>()
  const list = shapes.map(([id, parent, x, y, extra]) => {
    const d = parent === null ? 0 : (depth.get(parent) ?? 0) + 1
    depth.set(id, d)
    return makeAtom({ id, parent_id: parent, depth: d, x, y, title: id, ...extra })
  })
  store.addAtoms(list)
  await db.saveAtoms(list.map((a) => ({ ...a })))
  store.resetHistory()
  return store
}

const pos = (id: string) => useAtomsStore().positions.get(id)

/** Takes an atom's entry out of the positions map, as for an atom that never got a place. */
function unplace(id: string) {
  const s = useAtomsStore()
  const next = new Map(s.positions)
  next.delete(id)
  s.positions = next
}

describe('view state', () => {
  it('setExpanded toggles, setActive always closes the popup, setHead makes the atom active', async () => {
    const s = await mapOf([['a', null, 0, 0], ['b', 'a', 0, 130]])
    s.setExpanded('a')
    expect(s.expandedAtomId).toBe('a')
    s.setExpanded('a')
    expect(s.expandedAtomId).toBeNull()
    s.setExpanded('b')
    s.setExpanded(null)
    expect(s.expandedAtomId).toBeNull()
    s.setExpanded('b')
    s.setActive('a')
    expect([s.activeAtomId, s.expandedAtomId]).toEqual(['a', null])
    s.setHead('b')
    expect([s.headAtomId, s.activeAtomId]).toEqual(['b', 'b'])
    s.clearHead()
    expect(s.headAtomId).toBeNull()
    s.toggleCollapse('a')
    expect(s.collapsedAtomIds.has('a')).toBe(true)
    s.toggleCollapse('a')
    expect(s.collapsedAtomIds.has('a')).toBe(false)
    expect(steps()).toBe(1)
  })

  it('breadcrumb lists the ancestors of the active atom, root first', async () => {
    const s = await mapOf([['r', null, 0, 0], ['a', 'r', 0, 1], ['b', 'a', 0, 2]])
    expect(s.breadcrumb).toEqual([])
    s.setActive('b')
    expect(s.breadcrumb.map((a) => a.id)).toEqual(['r', 'a'])
  })

  it.each<[string, string | null, string[]]>([
    ['no active atom: the noise atoms', null, ['n']],
    ['an active atom: all but its non-noise chain and children', 'a', ['n', 'o', 'g']],
    ['an active id that names no atom: every atom', 'gone', ['r', 'a', 'c', 'n', 'o', 'g']],
  ])('shadowAtomIds with %s', async (_name, active, expected) => {
    const s = await mapOf([
      ['r', null, 0, 0],
      ['a', 'r', 0, 0],
      ['c', 'a', 0, 0],
      ['n', 'a', 0, 0, { noise: true }],
      ['o', 'r', 0, 0],
      ['g', 'c', 0, 0],
    ])
    s.setActive(active)
    expect([...s.shadowAtomIds].sort()).toEqual([...expected].sort())
  })
})

describe('adding', () => {
  it('keeps stored places, places the rest by the rules into memory and records, and mirrors the fan flags', async () => {
    const s = await mapOf([['old', null, 100, 400]])
    const root = makeAtom({ id: 'r', cluster: true })
    const child = makeAtom({ id: 'c', parent_id: 'r', depth: 1, x: Number.NaN, y: 5 })
    const placed = makeAtom({ id: 'p', x: -20, y: -30 })
    s.addAtoms([root, child, placed])
    expect(pos('p')).toEqual({ x: -20, y: -30 })
    expect(pos('c')).toEqual({ x: 60, y: 684 })
    expect(pos('r')).toEqual({ x: 60, y: 554 })
    expect([root.x, root.y]).toEqual([60, 554])
    expect(s.clusterAtomIds.has('r')).toBe(true)
    expect(s.atoms.map((a) => a.id)).toEqual(['old', 'r', 'c', 'p'])
  })

  it('an atom added again replaces the one in memory instead of being held twice', async () => {
    const s = await mapOf([['a', null, 0, 0], ['b', null, 5, 5]])
    s.toggleCluster('a')
    s.addAtoms([makeAtom({ id: 'a', title: 'again', x: 9, y: 9, cluster: false })])
    expect(s.atoms.map((a) => [a.id, a.title])).toEqual([['b', 'b'], ['a', 'again']])
    expect(pos('a')).toEqual({ x: 9, y: 9 })
    expect(s.clusterAtomIds.has('a')).toBe(false)
  })

  it.each([
    ['with their session on screen and them on its map', true, 's1', true, 1],
    ['after another session was opened meanwhile', true, 's2', true, 0],
    ['kept off the map, their session not being on screen', false, 's1', true, 0],
    ['when the write fails', true, 's1', false, 0],
  ])('saveAddedAtoms %s', async (_case, onMap, activeAfter, writes, newSteps) => {
    const s = await mapOf([['old', null, 0, 0]])
    useSessionsStore().setActive('s1')
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    if (!writes) fresh.conn.failWhen = (st) => st.query.startsWith('INSERT OR REPLACE INTO atoms')
    const list = [makeAtom({ id: 'n1' }), makeAtom({ id: 'n2', parent_id: 'n1', depth: 1 })]
    if (onMap) s.addAtoms(list)
    const before = steps()
    const saving = s.saveAddedAtoms(list, 's1', '[kavri:db] saveAtoms here')
    useSessionsStore().setActive(activeAfter)
    await saving
    expect(steps() - before).toBe(newSteps)
    expect(rows("id LIKE 'n%'").map((r) => r.id)).toEqual(writes ? ['n1', 'n2'] : [])
    // Atoms on the map are written where they stand.
    if (writes && onMap) expect(row('n2')).toMatchObject(pos('n2')!)
    expect(log.mock.calls).toEqual(writes ? [] : [['[kavri:db] saveAtoms here', expect.any(Error)]])
  })

  it('clearSession drops that session only', async () => {
    const s = await mapOf([['a', null, 0, 0], ['b', null, 0, 0, { session_id: 's2' }]])
    s.clearSession('s1')
    expect(s.atoms.map((a) => a.id)).toEqual(['b'])
    expect([...s.positions.keys()]).toEqual(['b'])
  })
})

describe('positions', () => {
  it('setPosition stores the place and is one undo step; a batch is one step too', async () => {
    const s = await mapOf([['a', null, 0, 0], ['b', null, 10, 10]])
    s.setPosition('a', -5, 7)
    s.setPositionsBatch([
      { id: 'a', x: 1, y: 2 },
      { id: 'b', x: 3, y: 4 },
    ])
    await settled()
    expect(rows().map((r) => [r.id, r.x, r.y])).toEqual([['a', 1, 2], ['b', 3, 4]])
    expect(steps()).toBe(3)
  })

  it('ignores a place that is not a finite number', async () => {
    const s = await mapOf([['a', null, 0, 0]])
    s.setPosition('a', Number.NaN, 1)
    s.setPositionsBatch([{ id: 'a', x: 1, y: Number.POSITIVE_INFINITY }])
    await settled()
    expect(pos('a')).toEqual({ x: 0, y: 0 })
    expect(steps()).toBe(1)
  })

  it('a title edit after a drag keeps the dragged place in the database', async () => {
    const s = await mapOf([['a', null, 0, 0]])
    s.setPosition('a', 300, 400)
    await s.commitAtomEdit('a', 'New title', 'New body')
    expect(row('a')).toMatchObject({ x: 300, y: 400, title: 'New title' })
    expect(steps()).toBe(3)
  })

  it('a failed edit write is logged and still recorded as an undo step', async () => {
    const s = await mapOf([['a', null, 0, 0]])
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    fresh.conn.failWhen = (st) => st.query.startsWith('INSERT OR REPLACE INTO atoms')
    await s.commitAtomEdit('a', 'T', 'B')
    expect(log).toHaveBeenCalledWith('[kavri:db] commitAtomEdit', expect.any(Error))
    expect(s.atoms[0].title).toBe('T')
    expect(steps()).toBe(2)
    await s.commitAtomEdit('missing', 'x', 'y')
    expect(steps()).toBe(2)
  })
})

describe('inserts', () => {
  const tree: AtomRow[] = [
    ['r', null, 100, 0],
    ['a', 'r', 100, 130],
    ['a1', 'a', 100, 260],
    ['b', 'r', 410, 130],
  ]

  it.each<[string, 'insertAtomChild' | 'insertAtomAbove' | 'intercalateAtom', string, Record<string, [string | null, number]>, Record<string, [number, number]>]>([
    ['child of a leaf', 'insertAtomChild', 'b', { NEW: ['b', 2] }, { NEW: [410, 260] }],
    ['child beside the rightmost child', 'insertAtomChild', 'r', { NEW: ['r', 1] }, { NEW: [720, 130], a: [100, 130] }],
    [
      'above an atom: it and its subtree go one level down',
      'insertAtomAbove',
      'a',
      { NEW: ['r', 1], a: ['NEW', 2], a1: ['a', 3] },
      { NEW: [100, 130], a: [100, 260], a1: [100, 390] },
    ],
    [
      'intercalate: the children hang under the new atom',
      'intercalateAtom',
      'r',
      { NEW: ['r', 1], a: ['NEW', 2], a1: ['a', 3], b: ['NEW', 2] },
      { NEW: [255, 130], a: [100, 260], a1: [100, 390], b: [410, 260] },
    ],
  ])('%s', async (_name, op, target, links, places) => {
    const s = await mapOf(tree)
    const made = s[op](target)!
    expect(made).toMatchObject({ title: 'New atom', body: '', children_parsed: true, raw_content: '' })
    const id = (k: string) => (k === 'NEW' ? made.id : k)
    expect([s.expandedAtomId, s.insertingAtomId]).toEqual([made.id, made.id])
    await settled()
    for (const [k, [parent, depth]] of Object.entries(links)) {
      const p = parent === null ? null : id(parent)
      expect(s.atoms.find((a) => a.id === id(k))).toMatchObject({ parent_id: p, depth })
      expect(row(id(k))).toMatchObject({ parent_id: p, depth })
    }
    for (const [k, [x, y]] of Object.entries(places)) {
      expect(pos(id(k))).toEqual({ x, y })
      expect(row(id(k))).toMatchObject({ x, y })
    }
    expect(steps()).toBe(1)
  })

  it('intercalate under an atom without children does nothing', async () => {
    const s = await mapOf(tree)
    expect(s.intercalateAtom('b')).toBeNull()
    expect(s.atoms).toHaveLength(4)
  })

  it('above an atom without a position: the new atom at (60, 60), the atom at (60, 190)', async () => {
    const s = await mapOf([['y', null]])
    unplace('y')
    const made = s.insertAtomAbove('y')!
    expect([pos(made.id), pos('y')]).toEqual([{ x: 60, y: 60 }, { x: 60, y: 190 }])
  })

  it('a root atom is placed below the map, opened and stored, without an undo step', async () => {
    const s = await mapOf([['r', null, 0, 400]])
    const made = await s.insertRootAtom('s1')
    expect(pos(made.id)).toEqual({ x: 60, y: 554 })
    expect(row(made.id)).toMatchObject({ x: 60, y: 554, depth: 0, parent_id: null, title: 'New atom' })
    expect([s.expandedAtomId, s.insertingAtomId]).toEqual([made.id, made.id])
    expect(steps()).toBe(1)
  })

  it('an independent atom keeps the first 60 characters of its title and is one undo step', async () => {
    const s = await mapOf([])
    const made = await s.createIndependentAtom('s1', 't'.repeat(61), 'analysis')
    expect(row(made.id)).toMatchObject({ title: 't'.repeat(60), depth: 0, parent_id: null })
    expect(steps()).toBe(2)
    // The canvas is asked to bring it into view.
    expect(s.revealAtomId).toBe(made.id)
  })

  it('an independent atom titled with emoji keeps whole characters', async () => {
    const s = await mapOf([])
    const made = await s.createIndependentAtom('s1', 't'.repeat(59) + '😀😀', 'analysis')
    expect(row(made.id)).toMatchObject({ title: 't'.repeat(59) + '😀' })
  })
})

describe('head mode ends with its atom', () => {
  /** A map of session s1 in head mode on a, with a1 active and open, and one atom of s2 loaded too. */
  async function inHeadMode() {
    useSessionsStore().setActive('s1')
    const s = await mapOf([['r', null, 0, 0], ['a', 'r', 0, 130], ['a1', 'a', 0, 260], ['o', null, 0, 0, { session_id: 's2' }]])
    s.setHead('a')
    s.setActive('a1')
    s.setExpanded('a1')
    return s
  }
  const pointers = (s: ReturnType<typeof useAtomsStore>) => [s.headAtomId, s.activeAtomId, s.expandedAtomId]

  it.each<[string, (s: ReturnType<typeof useAtomsStore>) => unknown]>([
    ["the head's session is cleared (deleted)", (s) => s.clearSession('s1')],
    ['the head is deleted, its chain kept', (s) => s.deleteAtomKeepChain('a')],
    ['the head is deleted with its subtree', (s) => s.deleteAtomWithDescendants('a')],
    ['another session is opened', () => useSessionsStore().setActive('s2')],
    ['a new session is made', () => useSessionsStore().createSession('New session', { origin: 'internal' })],
    ['no session is active any more', () => useSessionsStore().setActive(null)],
    ['an undo removes it', async (s) => {
      await s.applySnapshot(useHistoryStore()._stack[0])
    }],
  ])('when %s: head, active and open atom are cleared', async (_name, act) => {
    const s = await inHeadMode()
    await act(s)
    expect(pointers(s)).toEqual([null, null, null])
  })

  it.each<[string, (s: ReturnType<typeof useAtomsStore>) => unknown]>([
    ["the head's own session is made active again", () => useSessionsStore().setActive('s1')],
    ['another session is cleared', (s) => s.clearSession('s2')],
    ['an atom outside the head branch is deleted', (s) => s.deleteAtomWithDescendants('o')],
  ])('when %s: head mode goes on', async (_name, act) => {
    const s = await inHeadMode()
    await act(s)
    expect(pointers(s)).toEqual(['a', 'a1', 'a1'])
  })
})

describe('deletion', () => {
  const tree: AtomRow[] = [
    ['r', null, 0, 0],
    ['a', 'r', 0, 130],
    ['a1', 'a', 0, 260],
    ['a2', 'a1', 0, 330],
    ['n', 'a', 0, 400, { noise: true }],
    ['b', 'r', 300, 130],
  ]

  it('with descendants: the whole subtree, its links, and the pointers that named it go', async () => {
    const s = await mapOf(tree)
    const skia = useSkiaStore()
    for (const l of [makeLink({ id: 'l1', from_id: 'a1', to_id: 'b' }), makeLink({ id: 'l2', from_id: 'r', to_id: 'b' })]) {
      await db.saveSkiaLink(l)
    }
    await skia.loadLinks('s1')
    s.setHead('a')
    s.setExpanded('a2')
    s.toggleCollapse('a1')
    s.deleteAtomWithDescendants('a')
    await settled()
    await settled()
    expect(s.atoms.map((a) => a.id)).toEqual(['r', 'b'])
    expect(rows().map((r) => r.id)).toEqual(['b', 'r'])
    expect([s.headAtomId, s.activeAtomId, s.expandedAtomId, s.collapsedAtomIds.size]).toEqual([null, null, null, 0])
    expect(fresh.conn.rows('SELECT id FROM skia_links')).toEqual([{ id: 'l2' }])
    expect(steps()).toBe(2)
  })

  it('keeping the chain of a root: its children become roots and their subtrees are renumbered, at the same places', async () => {
    const s = await mapOf(tree)
    s.deleteAtomKeepChain('r')
    await settled()
    const reloaded = await db.loadAtoms('s1')
    const shape = (list: readonly Atom[]) => list.map((a) => [a.id, a.parent_id, a.depth]).sort()
    const expected = [['a', null, 0], ['a1', 'a', 1], ['a2', 'a1', 2], ['b', null, 0], ['n', 'a', 1]]
    expect(shape(s.atoms)).toEqual(expected)
    expect(shape(reloaded)).toEqual(expected)
    expect(reloaded.find((a) => a.id === 'a1')).toMatchObject({ x: 0, y: 260 })
    expect(pos('b')).toEqual({ x: 300, y: 130 })
    expect(steps()).toBe(2)
  })

  it('keeping the chain of an inner atom hangs its children on its parent', async () => {
    const s = await mapOf(tree)
    s.deleteAtomKeepChain('a')
    await settled()
    expect(rows("parent_id = 'r'").map((r) => [r.id, r.depth])).toEqual([['a1', 1], ['b', 1], ['n', 1]])
    expect(row('a2')).toMatchObject({ depth: 2 })
  })

  it.each<['deleteAtomWithDescendants' | 'deleteAtomKeepChain']>([['deleteAtomWithDescendants'], ['deleteAtomKeepChain']])(
    '%s ends on a cycle of parent links',
    async (op) => {
      const s = await mapOf([['x', 'y', 0, 0], ['y', 'x', 0, 0], ['z', 'y', 0, 0]])
      s[op]('x')
      await settled()
      expect(s.atoms.some((a) => a.id === 'x')).toBe(false)
      expect(s.atoms.every((a) => a.parent_id !== a.id)).toBe(true)
      expect(s.getAncestors('z').length).toBeLessThanOrEqual(2)
    },
  )
})

describe('flags', () => {
  const family: AtomRow[] = [
    ['p', null, 0, 0],
    ['c1', 'p', 0, 130],
    ['c2', 'p', 0, 202],
    ['c3', 'p', 0, 274],
    ['g', 'c1', 0, 400],
    ['nz', 'p', 50, 50, { noise: true }],
  ]

  it('fanning lays the non-noise children out in a row, one undo step; folding it back gives a column', async () => {
    const s = await mapOf(family)
    s.toggleCluster('p')
    await settled()
    expect(['c1', 'c2', 'c3'].map(pos)).toEqual([{ x: -280, y: 130 }, { x: 0, y: 130 }, { x: 280, y: 130 }])
    expect([pos('g'), pos('nz')]).toEqual([{ x: 0, y: 400 }, { x: 50, y: 50 }])
    expect(row('p')).toMatchObject({ cluster: 1 })
    expect(row('c3')).toMatchObject({ x: 280, y: 130 })
    expect(s.clusterAtomIds.has('p')).toBe(true)
    expect(steps()).toBe(2)
    s.toggleCluster('p')
    await settled()
    expect(['c1', 'c2', 'c3'].map(pos)).toEqual([{ x: 0, y: 130 }, { x: 0, y: 202 }, { x: 0, y: 274 }])
    expect(row('p')).toMatchObject({ cluster: 0 })
    expect(steps()).toBe(3)
  })

  it.each<[string, AtomRow[]]>([
    ['without a position', [['p', null], ['c', 'p', 0, 0]]],
    ['without non-noise children', [['p', null, 0, 0], ['c', 'p', 5, 5, { noise: true }]]],
  ])('fanning an atom %s only flips and stores the flag', async (_name, shapes) => {
    const s = await mapOf(shapes)
    if (shapes[0][2] === undefined) unplace('p')
    const before = new Map(s.positions)
    s.toggleCluster('p')
    await settled()
    expect(row('p')).toMatchObject({ cluster: 1 })
    expect(s.positions).toEqual(before)
    expect(steps()).toBe(1)
  })

  it('relevant is stored and one undo step; a colour is stored without one', async () => {
    const s = await mapOf([['a', null, 0, 0, { color: '#111111' }]])
    s.toggleRelevant('a')
    s.setAtomColor('a', '#abcdef')
    await settled()
    expect(row('a')).toMatchObject({ relevant: 1, color: '#abcdef' })
    s.setAtomColor('a', null)
    await settled()
    expect(row('a').color).toBeNull()
    expect(s.atoms[0].color).toBeUndefined()
    expect(steps()).toBe(2)
  })

  it('propagating a colour changes the list once, writes each descendant once and is one undo step', async () => {
    const s = await mapOf([['r', null, 0, 0, { color: '#1b3464' }], ['a', 'r', 0, 130], ['a1', 'a', 0, 260], ['o', null, 0, 0]])
    const lists: unknown[] = []
    s.$subscribe(() => lists.push(s.atoms), { flush: 'sync' })
    const sentBefore = fresh.conn.statements().length
    s.propagateColor('r')
    await settled()
    expect(new Set(lists).size).toBe(1)
    expect(s.atoms.map((a) => [a.id, a.color ?? null])).toEqual([
      ['r', '#1b3464'],
      ['a', 'rgba(27,52,100,0.72)'],
      ['a1', 'rgba(27,52,100,0.52)'],
      ['o', null],
    ])
    const writes = fresh.conn.statements().slice(sentBefore).filter((st) => st.query.startsWith('UPDATE atoms SET color'))
    expect(writes.map((st) => st.values)).toEqual([
      ['rgba(27,52,100,0.72)', 'a'],
      ['rgba(27,52,100,0.52)', 'a1'],
    ])
    expect(row('a1').color).toBe('rgba(27,52,100,0.52)')
    expect(steps()).toBe(2)
  })
})

describe('undo states', () => {
  it('applying a snapshot copies it, deletes atoms made after it and writes its places', async () => {
    const s = await mapOf([['a', null, 0, 0], ['b', 'a', 0, 130, { cluster: true }]])
    const history = useHistoryStore()
    s.setPosition('a', 500, 500)
    await s.createIndependentAtom('s1', 'later', '')
    s.setActive('a')
    s.toggleCollapse('a')
    const base = history.travel(-2)!
    await s.applySnapshot(base)
    expect(s.atoms.map((a) => a.id)).toEqual(['a', 'b'])
    expect(rows().map((r) => [r.id, r.x, r.y])).toEqual([['a', 0, 0], ['b', 0, 130]])
    expect([s.activeAtomId, s.collapsedAtomIds.size, [...s.clusterAtomIds]]).toEqual([null, 0, ['b']])
    // The store's records are its own: editing them leaves the history untouched.
    expect(s.atoms[0]).not.toBe(base.atoms[0])
    expect(Object.isFrozen(s.atoms[0])).toBe(false)
    await s.commitAtomEdit('a', 'edited', '')
    s.setPosition('a', 9, 9)
    expect(base.atoms[0].title).toBe('a')
    expect(base.positions.get('a')).toEqual({ x: 0, y: 0 })
    expect(isReactive(base.atoms[0])).toBe(false)
  })

  it('a place in a state that is not a finite number counts as none', async () => {
    const s = await mapOf([['a', null, 0, 0], ['b', null, 5, 5]])
    const history = useHistoryStore()
    history.push(s.atoms, new Map([['a', { x: Number.NaN, y: 1 }], ['b', { x: 7, y: 8 }]]))
    await s.applySnapshot(history._stack[1])
    expect([pos('a'), pos('b')]).toEqual([undefined, { x: 7, y: 8 }])
    expect(row('a')).toMatchObject({ x: 0, y: 0 })
  })

  it('a failed write of the state reaches the caller', async () => {
    const s = await mapOf([['a', null, 0, 0]])
    s.setPosition('a', 1, 1)
    const base = useHistoryStore().travel(-1)!
    fresh.conn.failWhen = (st) => st.query.startsWith('INSERT OR REPLACE INTO atoms')
    await expect(s.applySnapshot(base)).rejects.toThrow('injected failure')
    expect(pos('a')).toEqual({ x: 0, y: 0 })
  })
})

describe('error atoms', () => {
  it('are shown but never stored nor part of an undo state, and outlive undo', async () => {
    const s = await mapOf([['a', null, 0, 0]])
    const err = s.addErrorAtom('s1', new Error('No key'))
    expect(err).toMatchObject({ title: 'Error', body: 'No key', parent_id: null, depth: 0, children_parsed: false })
    s.toggleRelevant(err.id)
    s.setPosition(err.id, 5, 5)
    await s.commitAtomEdit(err.id, 'Error', 'still')
    useHistoryStore().push(s.atoms, s.positions)
    await settled()
    expect(rows().map((r) => r.id)).toEqual(['a'])
    for (const snap of useHistoryStore()._stack) {
      expect(snap.atoms.map((a) => a.id)).toEqual(['a'])
      expect(snap.positions.has(err.id)).toBe(false)
    }
    const back = useHistoryStore().travel(-1)!
    await s.applySnapshot(back)
    expect(s.atoms.map((a) => a.id)).toEqual(['a', err.id])
    expect(s.addErrorAtom('s1', 'plain text').body).toBe('plain text')
  })
})

describe('walks over parents', () => {
  it('ancestors stop at a missing parent and on a cycle', async () => {
    const s = await mapOf([['r', 'gone', 0, 0], ['a', 'r', 0, 0], ['x', 'y', 0, 0], ['y', 'x', 0, 0]])
    expect(s.getAncestors('a').map((a) => a.id)).toEqual(['r'])
    expect(s.getAncestors('x').map((a) => a.id)).toEqual(['y'])
    expect(s.getAncestors('nope')).toEqual([])
  })
})

describe('expansions', () => {
  const reply = (items: unknown) => openaiTextReply(JSON.stringify(items))
  const parent: AtomRow[] = [
    ['r', null, 0, 0, { raw_content: 'root text' }],
    ['e', 'r', 500, 300, { raw_content: '## E\n### One\nfirst\n### Two\nsecond', title: 'E', body: 'e body' }],
  ]

  it('by Markdown: new children under the atom, stored, marked parsed, one undo step, then the restack is due', async () => {
    const s = await mapOf(parent)
    await s.expandAtomMarkdown('e')
    const kids = s.atoms.filter((a) => a.parent_id === 'e')
    expect(kids.map((k) => [k.title, k.depth, pos(k.id)])).toEqual([
      ['One', 2, { x: 500, y: 430 }],
      ['Two', 2, { x: 500, y: 480 }],
    ])
    expect(rows("parent_id = 'e'").map((r) => r.title).sort()).toEqual(['One', 'Two'])
    expect(row('e')).toMatchObject({ children_parsed: 1 })
    expect(s.lastDeepParseParentId).toBe('e')
    expect(steps()).toBe(2)
    await s.expandAtomMarkdown('e')
    expect(s.atoms.filter((a) => a.parent_id === 'e')).toHaveLength(2)
    s.clearLastDeepParseParentId()
    expect(s.lastDeepParseParentId).toBeNull()
  })

  it('by Markdown: a long bullet becomes readable in one child that is kept, stored and parsed', async () => {
    const text = 'A bullet that runs well past the sixty characters a title may hold, and on.'
    const s = await mapOf([['b', null, 0, 0, { title: text.slice(0, 60), raw_content: text }]])
    await s.expandAtomMarkdown('b')
    const kids = s.atoms.filter((a) => a.parent_id === 'b')
    expect(kids.map((k) => [k.title, k.body, k.raw_content, k.children_parsed])).toEqual([[text.slice(0, 60), text, text, true]])
    expect(rows("parent_id = 'b'")).toEqual([expect.objectContaining({ title: text.slice(0, 60), children_parsed: 1 })])
    expect(row('b')).toMatchObject({ children_parsed: 1 })
    expect(steps()).toBe(2)
  })

  it('the restack after an expansion spaces the new children by their heights in one undo step', async () => {
    const s = await mapOf([...parent, ['later', 'r', 0, 460]])
    await s.expandAtomMarkdown('e')
    const [one, two] = s.atoms.filter((a) => a.parent_id === 'e')
    s.applyRestack((id) => (id === one.id ? 200 : undefined))
    await settled()
    expect([pos(one.id), pos(two.id)]).toEqual([{ x: 500, y: 430 }, { x: 500, y: 645 }])
    // The column ends at 645 + 40 + 15 = 700: the later sibling at 460 moves down 240.
    expect(pos('later')).toEqual({ x: 0, y: 700 })
    expect(row(two.id)).toMatchObject({ y: 645 })
    expect(s.lastDeepParseParentId).toBeNull()
    expect(steps()).toBe(3)
    s.applyRestack(() => 10)
    expect(steps()).toBe(3)
  })

  it('by model: sends the parent context and adds the items; a second start while running does nothing', async () => {
    const s = await mapOf([
      ['g', null, 0, 0, { title: 'G' }],
      ['p', 'g', 0, 130, { title: 'P', body: 'p body' }],
      ['e', 'p', 500, 300, { raw_content: 'some text to split', title: 'E' }],
    ])
    useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: 'semantic' })])
    local.enqueue(reply([{ title: 'X', body: 'x', parent_id: null, noise: false }, { title: 'Y', body: 'y', parent_id: 0, noise: false }]))
    await Promise.all([s.deepParseAtom('e'), s.exploreSemantic('e')])
    expect(local.calls).toHaveLength(1)
    const system = JSON.stringify(local.calls[0].body)
    expect(system).toContain('p body')
    expect(s.atoms.filter((a) => a.parent_id === 'e').map((a) => a.title)).toEqual(['X'])
    expect(s.deepParsingIds.size).toBe(0)
    expect(steps()).toBe(2)
  })

  it('by model: a single item repeating the atom adds nothing but still marks it parsed with an undo step', async () => {
    const s = await mapOf([['e', null, 0, 0, { raw_content: '  same\n text ' }]])
    local.enqueue(reply([{ title: 'Same', body: 'same text', parent_id: null, noise: false }]))
    await s.deepParseAtom('e')
    expect(s.atoms).toHaveLength(1)
    expect(row('e')).toMatchObject({ children_parsed: 1 })
    expect(s.lastDeepParseParentId).toBeNull()
    expect(steps()).toBe(2)
  })

  it('by page hierarchy: a first atom that repeats the atom is dropped', async () => {
    const s = await mapOf([['e', null, 0, 0, { raw_content: 'plain words without any structure' }]])
    await s.expandAtomHtml('e')
    expect(s.atoms).toHaveLength(1)
    expect(s.atoms[0].children_parsed).toBe(true)
  })

  it('along the chain: can be repeated, flashes the chain, and sends the ancestors', async () => {
    const s = await mapOf([
      ['r', null, 0, 0, { title: 'Root', body: '' }],
      ['e', 'r', 0, 130, { title: 'E', raw_content: 'node text', children_parsed: true }],
    ])
    local.enqueue(reply([{ title: 'A', body: 'a', parent_id: null, noise: false }]))
    local.enqueue(reply([{ title: 'B', body: 'b', parent_id: null, noise: false }]))
    await s.exploreSyntactic('e')
    await s.exploreSyntactic('e')
    expect(s.atoms.filter((a) => a.parent_id === 'e').map((a) => a.title)).toEqual(['A', 'B'])
    expect(s.lightningTarget?.atomId).toBe('e')
    expect(JSON.stringify(local.calls[0].body)).toContain('[0] Root')
    expect(steps()).toBe(3)
  })

  // A model that cannot be asked leaves the atom expandable and says why, as a failed question does.
  it.each<[string, 'deepParseAtom' | 'exploreSyntactic', string, () => void]>([
    ['DeepSearch without a key', 'deepParseAtom', 'No Anthropic API key configured. Add it in Settings.', () => {
      useSettingsStore().parserProvider = 'claude'
    }],
    ['"+" with the server answering an error', 'deepParseAtom', '404 model local-parser not found', () => {
      local.enqueue(errorReply('ollama', 404, 'model local-parser not found'))
    }],
    ['DeepSearch along the chain, failing twice', 'exploreSyntactic', '400 bad request', () => {
      local.enqueue(errorReply('ollama', 400, 'bad request'), errorReply('ollama', 400, 'bad request'))
    }],
  ])('%s: nothing is marked, an error atom shows the reason', async (_n, op, message, arrange) => {
    const s = await mapOf([['r', null, 0, 0, { raw_content: 'root text' }], ['e', 'r', 0, 130, { raw_content: 'some text' }]])
    useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: op === 'exploreSyntactic' ? 'syntactic' : 'semantic' })])
    arrange()
    await s[op]('e')
    expect(s.atoms.find((a) => a.id === 'e')!.children_parsed).toBe(false)
    expect(row('e')).toMatchObject({ children_parsed: 0 })
    const errors = s.atoms.filter((a) => a.error)
    expect(errors.map((a) => [a.title, a.body, a.session_id, a.parent_id])).toEqual([['Error', message, 's1', null]])
    expect(s.revealAtomId).toBe(errors[0].id)
    expect(s.atoms.filter((a) => a.parent_id === 'e')).toEqual([])
    expect(rows()).toHaveLength(2)
    expect(s.deepParsingIds.size).toBe(0)
    expect(steps()).toBe(1)
  })

  it('a failed write stops the expansion without an undo step and clears the running mark', async () => {
    const s = await mapOf(parent)
    fresh.conn.failWhen = (st) => st.query.startsWith('INSERT OR REPLACE INTO atoms')
    await expect(s.expandAtomMarkdown('e')).rejects.toThrow('injected failure')
    expect(s.deepParsingIds.size).toBe(0)
    expect(s.atoms.find((a) => a.id === 'e')!.children_parsed).toBe(true)
    expect(steps()).toBe(1)
  })

  it('the retry of an unstructured root says so when no structure comes back', async () => {
    const s = await mapOf([['r', null, 0, 0, { raw_content: 'text', unstructured: true, body: 'b' }]])
    useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: 'manual' })])
    await s.retryUnstructured('r')
    expect(s.atoms[0]).toMatchObject({ body: RETRY_FAILED_BODY, unstructured: true })
    expect(s.retryingIds.size).toBe(0)
    expect(steps()).toBe(1)
    s.dismissUnstructured('r')
    expect(s.atoms[0].unstructured).toBeUndefined()
    expect(s.atoms[0].body).toBe('')
  })

  it('the retry of an unstructured root adds what the stronger model found', async () => {
    const s = await mapOf([['r', null, 0, 0, { raw_content: 'text', unstructured: true, body: 'b' }]])
    useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: 'semantic' })])
    local.enqueue(reply([{ title: 'A', raw_content: 'a' }, { title: 'B', raw_content: 'b' }]))
    await s.retryUnstructured('r')
    expect(s.atoms[0]).toMatchObject({ body: '', children_parsed: true })
    expect(s.atoms[0].unstructured).toBeUndefined()
    expect(rows("parent_id = 'r'").map((r) => r.title)).toEqual(expect.arrayContaining(['A', 'B']))
    expect(s.lastDeepParseParentId).toBeNull()
    expect(steps()).toBe(2)
  })
})

describe('moves stored in turn', () => {
  /** The undo states as plain data: each state's places, and the cursor. */
  const historyOf = () => {
    const h = useHistoryStore()
    return { cursor: h._cursor, states: h._stack.map((s) => [...s.positions.entries()].map(([id, p]) => `${id}:${p.x},${p.y}`).join(' ')) }
  }
  const map = (n: number) => Array.from({ length: n }, (_, i) => makeAtom({ id: `m${i}`, session_id: 's1', x: i, y: 0 }))

  it.each([
    ['a few moves after earlier steps', 3, 4],
    ['more moves than the history holds', 60, 2],
  ])('record what one move after another records: %s', async (_what, moves, earlier) => {
    const run = async (inTurn: boolean) => {
      setActivePinia(createPinia())
      const store = useAtomsStore()
      store.addAtoms(map(70))
      await db.saveAtoms(map(70))
      store.resetHistory()
      for (let i = 0; i < earlier; i++) store.setPosition('m69', 1000 + i, 5)
      const list = Array.from({ length: moves }, (_, i) => ({ id: `m${i}`, x: i * 10, y: 500 + i }))
      if (inTurn) store.setPositionsInTurn(list)
      else for (const m of list) store.setPosition(m.id, m.x, m.y)
      await settled()
      return { history: historyOf(), places: [...store.positions.entries()], stored: rows("id LIKE 'm%'").map((r) => [r.id, r.x, r.y]) }
    }
    const one = await run(false)
    const inTurn = await run(true)
    expect(inTurn).toEqual(one)
    expect(inTurn.history.states).toHaveLength(Math.min(50, 1 + earlier + moves))
    expect(inTurn.stored).toContainEqual([`m${moves - 1}`, (moves - 1) * 10, 500 + moves - 1])
  })

  it('leaves a place that is not a number unstored, as setPosition does', async () => {
    const store = useAtomsStore()
    store.addAtoms(map(2))
    store.resetHistory()
    store.setPositionsInTurn([{ id: 'm0', x: Number.NaN, y: 1 }, { id: 'm1', x: 7, y: 8 }])
    expect(store.positions.get('m0')).toEqual({ x: 0, y: 0 })
    expect(store.positions.get('m1')).toEqual({ x: 7, y: 8 })
    expect(steps()).toBe(2)
  })
})
