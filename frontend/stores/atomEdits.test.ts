// @vitest-environment jsdom
// The edits of the atoms store: inserts, deletions, flags, colours and titles, each
// checked in memory, in the database (sql.js) and in the undo history.
import { describe, expect, it, vi } from 'vitest'
import * as db from '../data/db'
import type { Atom } from '../data/records'
import { makeLink } from '../data/testing/fixtures'
import { useSkiaStore } from './skia'
import { mapOf, pos, row, rows, settled, steps, unplace, useAtomsMap, type AtomRow } from './testing/atomsMap'

const fresh = useAtomsMap()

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

describe('title and body', () => {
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
