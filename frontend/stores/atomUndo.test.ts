// @vitest-environment jsdom
// Putting an undo or redo state back in the atoms store, with the cross links
// that go with its atoms, on the real database layer over an in-process
// SQLite (sql.js).
import { describe, expect, it } from 'vitest'
import { isReactive } from 'vue'
import * as db from '../data/db'
import { makeLink } from '../data/testing/fixtures'
import { useAtomsStore } from './atoms'
import { useHistoryStore } from './history'
import { useSkiaStore } from './skia'
import { mapOf, pos, row, rows, settled, useAtomsMap } from './testing/atomsMap'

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
    // The state differs only in a's place: its write is that place's statement.
    fresh.conn.failWhen = (st) => st.query.startsWith('INSERT OR REPLACE INTO atoms') || st.query.startsWith('UPDATE atoms SET x = v.')
    await expect(s.applySnapshot(base)).rejects.toThrow('injected failure')
    expect(pos('a')).toEqual({ x: 0, y: 0 })
  })
})

describe('the cross links of deleted atoms', () => {
  const linkRows = () => fresh.conn.rows('SELECT id, from_id, to_id, note FROM skia_links ORDER BY id')
  const inMemory = () =>
    useSkiaStore()
      .links.map((l) => [l.id, l.from_id, l.to_id, l.note ?? null])
      .sort()
  const travel = async (step: number) => {
    await useAtomsStore().applySnapshot(useHistoryStore().travel(step)!)
    await settled()
  }

  /** r with children a and b, and c under a; links a–b (with a note), c–b and r–b. */
  async function linkedMap() {
    const s = await mapOf([['r', null, 0, 0], ['a', 'r', 0, 130], ['c', 'a', 0, 260], ['b', 'r', 310, 130]])
    const skia = useSkiaStore()
    for (const l of [makeLink({ id: 'l1', from_id: 'a', to_id: 'b', note: 'why a and b' }), makeLink({ id: 'l2', from_id: 'c', to_id: 'b' }), makeLink({ id: 'l3', from_id: 'r', to_id: 'b' })])
      await db.saveSkiaLink(l)
    await skia.loadLinks('s1')
    return s
  }
  const all = [
    ['l1', 'a', 'b', 'why a and b'],
    ['l2', 'c', 'b', null],
    ['l3', 'r', 'b', null],
  ]

  it.each<[string, (s: ReturnType<typeof useAtomsStore>) => void, (string | null)[][]]>([
    ['a subtree', (s) => s.deleteAtomWithDescendants('a'), [['l3', 'r', 'b', null]]],
    ['an atom, keeping its chain', (s) => s.deleteAtomKeepChain('a'), [['l2', 'c', 'b', null], ['l3', 'r', 'b', null]]],
  ])('deleting %s: undo brings its links back with their notes, redo takes them away again', async (_n, remove, left) => {
    const s = await linkedMap()
    remove(s)
    await settled()
    expect(inMemory()).toEqual(left)
    await travel(-1)
    expect(inMemory()).toEqual(all)
    expect(linkRows().map((r) => [r.id, r.from_id, r.to_id, r.note])).toEqual(all)
    await travel(1)
    expect(inMemory()).toEqual(left)
    expect(linkRows().map((r) => [r.id, r.from_id, r.to_id, r.note])).toEqual(left)
    await travel(-1)
    expect(linkRows()).toHaveLength(3)
  })

  it('an undo two steps back brings them back; a note changed after the undo goes and returns as changed', async () => {
    const s = await linkedMap()
    s.deleteAtomWithDescendants('a')
    s.setPositionsBatch([{ id: 'b', x: 400, y: 130 }])
    await travel(-1)
    expect(inMemory()).toEqual([['l3', 'r', 'b', null]])
    await travel(-1)
    expect(inMemory()).toEqual(all)
    await useSkiaStore().updateLinkNote('l1', 'a new note')
    await travel(1)
    expect(linkRows().map((r) => r.id)).toEqual(['l3'])
    await travel(-1)
    expect(linkRows().map((r) => [r.id, r.note])).toEqual([['l1', 'a new note'], ['l2', null], ['l3', null]])
  })

  it('a link the user deleted after the undo stays deleted through redo and undo', async () => {
    const s = await linkedMap()
    s.deleteAtomWithDescendants('a')
    await travel(-1)
    await useSkiaStore().deleteLink('l1')
    await travel(1)
    await travel(-1)
    expect(inMemory().map((l) => l[0])).toEqual(['l2', 'l3'])
    expect(linkRows().map((r) => r.id)).toEqual(['l2', 'l3'])
  })

  it('undoing the atom a link ends at takes the link away, and redo brings it back', async () => {
    const s = await linkedMap()
    const made = await s.createIndependentAtom('s1', 'new', '')
    await useSkiaStore().createLink(made.id, 'r', 's1')
    await travel(-1)
    expect(inMemory().map((l) => l[0])).toEqual(['l1', 'l2', 'l3'])
    expect(linkRows()).toHaveLength(3)
    await travel(1)
    expect(inMemory()).toHaveLength(4)
    expect(linkRows()).toHaveLength(4)
  })

  it('a failed link write on undo is written again with the links in memory', async () => {
    const s = await linkedMap()
    s.deleteAtomWithDescendants('a')
    await settled()
    fresh.conn.failNext((st) => st.query.startsWith('INSERT OR REPLACE INTO skia_links'))
    await travel(-1)
    expect(linkRows().map((r) => [r.id, r.from_id, r.to_id, r.note])).toEqual(all)
  })
})
