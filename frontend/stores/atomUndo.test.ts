// @vitest-environment jsdom
// Putting an undo or redo state back in the atoms store, on the real database
// layer over an in-process SQLite (sql.js).
import { describe, expect, it } from 'vitest'
import { isReactive } from 'vue'
import { useHistoryStore } from './history'
import { mapOf, pos, row, rows, useAtomsMap } from './testing/atomsMap'

const fresh = useAtomsMap()

describe('undo states', () => {
  it('applying a snapshot copies it, deletes atoms made after it and writes its places', async () => {
    const s = await mapOf([['a', null, 0, 0], ['b', 'a', 0, 130, { cluster: true }]])
    const history = useHistoryStore()
    s.setPositionsBatch([{ id: 'a', x: 500, y: 500 }])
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
    s.setPositionsBatch([{ id: 'a', x: 9, y: 9 }])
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
    s.setPositionsBatch([{ id: 'a', x: 1, y: 1 }])
    const base = useHistoryStore().travel(-1)!
    fresh.conn.failWhen = (st) => st.query.startsWith('INSERT OR REPLACE INTO atoms')
    await expect(s.applySnapshot(base)).rejects.toThrow('injected failure')
    expect(pos('a')).toEqual({ x: 0, y: 0 })
  })
})
