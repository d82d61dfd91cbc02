import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import type { Atom } from '../data/records'
import { makeAtom } from '../data/testing/fixtures'
import { useAtomsStore } from './atoms'
import { useClipboardStore } from './clipboard'

beforeEach(() => setActivePinia(createPinia()))

type Spec = [id: string, parent: string | null, x?: number, y?: number, extra?: Partial<Atom>]

function map(specs: Spec[]) {
  const store = useAtomsStore()
  store.addAtoms(
    specs.map(([id, parent_id, x, y, extra]) => makeAtom({ id, parent_id, x, y, title: id, depth: extra?.depth ?? 0, ...extra })),
  )
  return store
}

const tree: Spec[] = [
  ['r', null, 100, 100, { depth: 1, color: '#ff0000', cluster: true, relevant: true, body: 'rb', raw_content: 'rr' }],
  ['a', 'r', 100, 230, { depth: 2 }],
  ['a1', 'a', 100, 360, { depth: 3, noise: true }],
  ['b', 'r', 410, 230, { depth: 2, children_parsed: true }],
  ['u', 'r', undefined, undefined, { depth: 2 }],
  ['t', null, 1000, 0, { session_id: 's2' }],
]

describe('copy', () => {
  it('a leaf gives one atom at depth 0 without parent index and offset (0, 0)', () => {
    map(tree)
    const clip = useClipboardStore()
    clip.copy('a1')
    expect(clip.entries[0].atoms).toEqual([
      expect.objectContaining({ title: 'a1', depth: 0, parentIndex: null, relX: 0, relY: 0, noise: true }),
    ])
    expect(clip.entries[0].rootTitle).toBe('a1')
    expect(clip.hasContent).toBe(true)
  })

  it('walks the subtree breadth first with relative depths, parent indexes and offsets', () => {
    const atoms = map(tree)
    const next = new Map(atoms.positions)
    next.delete('u')
    atoms.positions = next
    const clip = useClipboardStore()
    clip.copy('r')
    expect(clip.entries[0].atoms.map((c) => [c.title, c.depth, c.parentIndex, c.relX, c.relY])).toEqual([
      ['r', 0, null, 0, 0],
      ['a', 1, 0, 0, 130],
      ['b', 1, 0, 310, 130],
      ['u', 1, 0, -100, -100],
      ['a1', 2, 1, 0, 260],
    ])
    expect(clip.entries[0].atoms[0]).toMatchObject({ body: 'rb', raw_content: 'rr', relevant: true })
    expect(Object.keys(clip.entries[0].atoms[0])).not.toContain('color')
  })

  it('ends on a cycle of parent links, and copies nothing for an unknown id', () => {
    map([['x', 'y', 0, 0], ['y', 'x', 0, 0]])
    const clip = useClipboardStore()
    clip.copy('x')
    clip.copy('nope')
    expect(clip.entries).toHaveLength(1)
    expect(clip.entries[0].atoms.map((c) => c.title)).toEqual(['x', 'y'])
  })
})

describe('paste', () => {
  it('at a point: a new root with new ids, the tree kept, no colour nor fan flag, into any session', () => {
    map(tree)
    const clip = useClipboardStore()
    clip.copy('r')
    const first = clip.buildPasteAtoms(0, 's2', 5, 7)
    const second = clip.buildPasteAtoms(0, 's2', 5, 7)
    const root = first[0]
    expect(root).toMatchObject({ parent_id: null, depth: 0, x: 5, y: 7, session_id: 's2', cluster: false, relevant: true })
    expect(root.color).toBeUndefined()
    const byId = new Map(first.map((a) => [a.id, a]))
    expect(first.map((a) => [a.title, a.parent_id === null ? null : byId.get(a.parent_id)!.title, a.depth, a.x, a.y])).toEqual([
      ['r', null, 0, 5, 7],
      ['a', 'r', 1, 5, 137],
      ['b', 'r', 1, 315, 137],
      ['u', 'r', 1, 5, 137],
      ['a1', 'a', 2, 5, 267],
    ])
    expect(first.map((a) => a.timestamp - first[0].timestamp)).toEqual([0, 1, 2, 3, 4])
    const ids = new Set([...first, ...second].map((a) => a.id))
    expect(ids.size).toBe(10)
    expect(clip.buildPasteAtoms(3, 's1', 0, 0)).toEqual([])
  })

  it.each<[string, string, { x: number; y: number }, number]>([
    ['a target without children: straight below it', 't', { x: 1000, y: 130 }, 1],
    ['a target with children: right of the rightmost child', 'r', { x: 720, y: 230 }, 2],
  ])('as a child of %s', (_name, target, rootPlace, depth) => {
    map(tree)
    const clip = useClipboardStore()
    clip.copy('a')
    const pasted = clip.pasteAsChild(0, target, 's1')
    expect(pasted[0]).toMatchObject({ parent_id: target, depth, ...rootPlace })
    expect(pasted[1]).toMatchObject({ parent_id: pasted[0].id, depth: depth + 1, x: rootPlace.x, y: rootPlace.y + 130 })
    expect(clip.pasteAsChild(0, 'nope', 's1')).toEqual([])
    expect(clip.pasteAsChild(9, target, 's1')).toEqual([])
  })
})

describe('entries and the pending drop', () => {
  it.each<[string, number, number, number | null]>([
    ['removing an entry before the pending one shifts it', 2, 0, 1],
    ['removing the pending entry ends the drop', 1, 1, null],
    ['removing an entry after it leaves it', 0, 2, 0],
  ])('%s', (_name, pending, removed, expected) => {
    map(tree)
    const clip = useClipboardStore()
    for (const id of ['a', 'b', 'r']) clip.copy(id)
    clip.startDrop(pending)
    clip.remove(removed)
    expect(clip.entries).toHaveLength(2)
    expect(clip.pendingDropIndex).toBe(expected)
    clip.cancelDrop()
    expect(clip.pendingDropIndex).toBeNull()
  })
})
