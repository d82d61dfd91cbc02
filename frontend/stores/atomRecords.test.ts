// @vitest-environment jsdom
// The records and places of the atoms store, their writes and undo states, on the
// real database layer over an in-process SQLite (sql.js).
import { describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { isReactive } from 'vue'
import * as db from '../data/db'
import { makeAtom } from '../data/testing/fixtures'
import { useAtomsStore } from './atoms'
import { useHistoryStore } from './history'
import { useSessionsStore } from './sessions'
import { mapOf, pos, row, rows, settled, steps, useAtomsMap } from './testing/atomsMap'

const fresh = useAtomsMap()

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

  // A write that fails is followed by a write of the whole map, as memory holds it then.
  it.each<[string, (s: ReturnType<typeof useAtomsStore>) => void, string]>([
    ['a move', (s) => s.setPosition('a', 70, 80), 'UPDATE atoms SET x'],
    ['a colour', (s) => s.setAtomColor('b', '#25d366'), 'UPDATE atoms SET color'],
    ['a relevance mark', (s) => s.toggleRelevant('b'), 'UPDATE atoms SET relevant'],
    ['an insert', (s) => s.insertAtomChild('a'), 'INSERT OR REPLACE INTO atoms'],
  ])('after a failed write of %s, the database holds the map as the screen shows it', async (_n, change, statement) => {
    const s = await mapOf([['a', null, 0, 0], ['b', 'a', 10, 130]])
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    fresh.conn.failNext((st) => st.query.startsWith(statement))
    change(s)
    s.setPosition('b', 20, 140)
    await settled()
    expect(log).toHaveBeenCalledTimes(1)
    const onScreen = s.atoms.map((a) => [a.id, pos(a.id)!.x, pos(a.id)!.y, a.color ?? null, a.relevant ? 1 : 0]).sort()
    expect(rows().map((r) => [r.id, r.x, r.y, r.color, r.relevant])).toEqual(onScreen)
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
