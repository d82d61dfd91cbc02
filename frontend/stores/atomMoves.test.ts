// @vitest-environment jsdom
// Moving atoms in the atoms store: places in memory, their writes and undo
// steps, on the real database layer over an in-process SQLite (sql.js).
import { describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import * as db from '../data/db'
import { makeAtom } from '../data/testing/fixtures'
import { useAtomsStore } from './atoms'
import { useHistoryStore } from './history'
import { mapOf, pos, rows, settled, steps, useAtomsMap } from './testing/atomsMap'

useAtomsMap()

describe('positions', () => {
  it('a move stores the place and is one undo step; a batch of moves is one step too', async () => {
    const s = await mapOf([['a', null, 0, 0], ['b', null, 10, 10]])
    s.setPositionsBatch([{ id: 'a', x: -5, y: 7 }])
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
    s.setPositionsBatch([{ id: 'a', x: Number.NaN, y: 1 }])
    s.setPositionsBatch([{ id: 'a', x: 1, y: Number.POSITIVE_INFINITY }])
    await settled()
    expect(pos('a')).toEqual({ x: 0, y: 0 })
    expect(steps()).toBe(1)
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
      for (let i = 0; i < earlier; i++) store.setPositionsBatch([{ id: 'm69', x: 1000 + i, y: 5 }])
      const list = Array.from({ length: moves }, (_, i) => ({ id: `m${i}`, x: i * 10, y: 500 + i }))
      if (inTurn) store.setPositionsInTurn(list)
      else for (const m of list) store.setPositionsBatch([m])
      await settled()
      return { history: historyOf(), places: [...store.positions.entries()], stored: rows("id LIKE 'm%'").map((r) => [r.id, r.x, r.y]) }
    }
    const one = await run(false)
    const inTurn = await run(true)
    expect(inTurn).toEqual(one)
    expect(inTurn.history.states).toHaveLength(Math.min(50, 1 + earlier + moves))
    expect(inTurn.stored).toContainEqual([`m${moves - 1}`, (moves - 1) * 10, 500 + moves - 1])
  })

  it('leaves a place that is not a number unstored, as a batch does', async () => {
    const store = useAtomsStore()
    store.addAtoms(map(2))
    store.resetHistory()
    store.setPositionsInTurn([{ id: 'm0', x: Number.NaN, y: 1 }, { id: 'm1', x: 7, y: 8 }])
    expect(store.positions.get('m0')).toEqual({ x: 0, y: 0 })
    expect(store.positions.get('m1')).toEqual({ x: 7, y: 8 })
    expect(steps()).toBe(2)
  })
})
