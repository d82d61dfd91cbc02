// @vitest-environment jsdom
// The records and places of the atoms store in memory, through the store, on
// the real database layer over an in-process SQLite (sql.js).
import { describe, expect, it } from 'vitest'
import { makeAtom } from '../data/testing/fixtures'
import { mapOf, pos, useAtomsMap } from './testing/atomsMap'

useAtomsMap()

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


  it('clearSession drops that session only', async () => {
    const s = await mapOf([['a', null, 0, 0], ['b', null, 0, 0, { session_id: 's2' }]])
    s.clearSession('s1')
    expect(s.atoms.map((a) => a.id)).toEqual(['b'])
    expect([...s.positions.keys()]).toEqual(['b'])
  })
})
