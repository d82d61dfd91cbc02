// @vitest-environment jsdom
// The writes of the atoms store's records and places, on the real database
// layer over an in-process SQLite (sql.js).
import { describe, expect, it, vi } from 'vitest'
import { useAtomsStore } from './atoms'
import { useHistoryStore } from './history'
import { mapOf, pos, row, rows, settled, steps, useAtomsMap } from './testing/atomsMap'

const fresh = useAtomsMap()

describe('writes', () => {
  // A write that fails is followed by a write of the whole map, as memory holds it then.
  it.each<[string, (s: ReturnType<typeof useAtomsStore>) => void, string]>([
    ['a move', (s) => s.setPositionsBatch([{ id: 'a', x: 70, y: 80 }]), 'UPDATE atoms SET x'],
    ['a colour', (s) => s.setAtomColor('b', '#25d366'), 'UPDATE atoms SET color'],
    ['a relevance mark', (s) => s.toggleRelevant('b'), 'UPDATE atoms SET relevant'],
    ['an insert', (s) => s.insertAtomChild('a'), 'INSERT OR REPLACE INTO atoms'],
  ])('after a failed write of %s, the database holds the map as the screen shows it', async (_n, change, statement) => {
    const s = await mapOf([['a', null, 0, 0], ['b', 'a', 10, 130]])
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    fresh.conn.failNext((st) => st.query.startsWith(statement))
    change(s)
    s.setPositionsBatch([{ id: 'b', x: 20, y: 140 }])
    await settled()
    expect(log).toHaveBeenCalledTimes(1)
    const onScreen = s.atoms.map((a) => [a.id, pos(a.id)!.x, pos(a.id)!.y, a.color ?? null, a.relevant ? 1 : 0]).sort()
    expect(rows().map((r) => [r.id, r.x, r.y, r.color, r.relevant])).toEqual(onScreen)
  })

  it('an atom deleted again by redo stays deleted when the redo fails after its first deletion was stored', async () => {
    const s = await mapOf([['a', null, 0, 0], ['b', 'a', 10, 130]])
    let deletes = 0
    fresh.conn.failNext((st) => st.query.startsWith('DELETE FROM atoms') && ++deletes === 2)
    // Started together: the first deletion is stored after the redo took b off the map again.
    s.deleteAtomWithDescendants('b')
    const undo = s.applySnapshot(useHistoryStore().travel(-1)!)
    const redo = s.applySnapshot(useHistoryStore().travel(1)!)
    await undo
    await expect(redo).rejects.toThrow()
    await settled()
    expect(s.atoms.map((a) => a.id)).toEqual(['a'])
    expect(rows().map((r) => r.id)).toEqual(['a'])
  })

  it('a title edit after a drag keeps the dragged place in the database', async () => {
    const s = await mapOf([['a', null, 0, 0]])
    s.setPositionsBatch([{ id: 'a', x: 300, y: 400 }])
    await s.commitAtomEdit('a', 'New title', 'New body')
    expect(row('a')).toMatchObject({ x: 300, y: 400, title: 'New title' })
    expect(steps()).toBe(3)
  })
})
