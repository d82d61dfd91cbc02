// @vitest-environment jsdom
// Moving atoms in the atoms store: places in memory, their writes and undo
// steps, on the real database layer over an in-process SQLite (sql.js).
import { describe, expect, it } from 'vitest'
import { makeAtom } from '../data/testing/fixtures'
import { useHistoryStore } from './history'
import { mapOf, pos, row, rows, settled, steps, useAtomsMap } from './testing/atomsMap'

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

describe('a group of moves', () => {
  it('is one undo step: undo puts every moved atom back, redo moves them all again', async () => {
    const s = await mapOf([['a', null, 0, 0], ['b', 'a', 0, 130], ['c', 'b', 0, 260], ['d', null, 400, 0]])
    // A group drag of a: a first, then its descendants.
    s.setPositionsBatch([
      { id: 'a', x: 50, y: 80 },
      { id: 'b', x: 50, y: 210 },
      { id: 'c', x: 50, y: 340 },
    ])
    await settled()
    expect(steps()).toBe(2)
    const places = () => ['a', 'b', 'c', 'd'].map((id) => pos(id))
    const stored = () => rows().map((r) => [r.id, r.x, r.y])
    const moved = places()
    await s.applySnapshot(useHistoryStore().travel(-1)!)
    await settled()
    expect(places()).toEqual([{ x: 0, y: 0 }, { x: 0, y: 130 }, { x: 0, y: 260 }, { x: 400, y: 0 }])
    expect(stored()).toEqual([['a', 0, 0], ['b', 0, 130], ['c', 0, 260], ['d', 400, 0]])
    await s.applySnapshot(useHistoryStore().travel(1)!)
    await settled()
    expect(places()).toEqual(moved)
    expect(stored()).toEqual([['a', 50, 80], ['b', 50, 210], ['c', 50, 340], ['d', 400, 0]])
  })
})

describe('room made below cards drawn taller than worked out', () => {
  const added = () => [makeAtom({ id: 'a', title: 'A', session_id: 's1' }), makeAtom({ id: 'b', title: 'B', session_id: 's1' })]

  it('joins the step that brought the cards: one undo takes them and the room away', async () => {
    const s = await mapOf([['o', null, 900, 0]])
    const list = added()
    s.addAtoms(list)
    await s.saveAddedAtoms(list, 's1')
    expect(steps()).toBe(2)
    const placedB = pos('b')!
    s.settleLayout([{ id: 'b', x: placedB.x, y: placedB.y + 40 }], ['a'])
    await settled()
    expect(steps()).toBe(2)
    expect(row('b').y).toBe(placedB.y + 40)
    await s.applySnapshot(useHistoryStore().travel(-1)!)
    expect(s.atoms.map((a) => a.id)).toEqual(['o'])
    await s.applySnapshot(useHistoryStore().travel(1)!)
    await settled()
    expect(pos('b')).toEqual({ x: placedB.x, y: placedB.y + 40 })
    expect(row('b').y).toBe(placedB.y + 40)
  })

  it('records no step of its own while the cards wait for theirs: that step takes the room as memory holds it', async () => {
    const s = await mapOf([['o', null, 900, 0]])
    const list = added()
    s.addAtoms(list)
    const saving = s.saveAddedAtoms(list, 's1')
    const placedB = pos('b')!
    s.settleLayout([{ id: 'b', x: placedB.x, y: placedB.y + 40 }], ['a'])
    expect(steps()).toBe(1)
    await saving
    await settled()
    expect(steps()).toBe(2)
    expect(row('b').y).toBe(placedB.y + 40)
    await s.applySnapshot(useHistoryStore().travel(-1)!)
    expect(s.atoms.map((a) => a.id)).toEqual(['o'])
    await s.applySnapshot(useHistoryStore().travel(1)!)
    expect(pos('b')).toEqual({ x: placedB.x, y: placedB.y + 40 })
  })
})
