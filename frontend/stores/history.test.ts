import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { isReactive, reactive } from 'vue'
import { HISTORY_LIMIT, takeSnapshot, useHistoryStore } from './history'
import { atomChain, makeAtom } from '../data/testing/fixtures'

beforeEach(() => setActivePinia(createPinia()))

const state = (title: string) => [[makeAtom({ title })], new Map([['a1', { x: 0, y: 0 }]])] as const

describe('history store', () => {
  it('push after undo drops the redo tail', () => {
    const h = useHistoryStore()
    h.push(...state('1'))
    h.push(...state('2'))
    h.push(...state('3'))
    expect(h.travel(-1)!.atoms[0].title).toBe('2')
    expect(h.travel(-1)!.atoms[0].title).toBe('1')
    h.push(...state('new'))
    expect(h._stack.map((s) => s.atoms[0].title)).toEqual(['1', 'new'])
    expect(h.canRedo).toBe(false)
    expect(h.canUndo).toBe(true)
  })

  it('keeps at most 50 states, the cursor on the newest', () => {
    const h = useHistoryStore()
    for (let i = 1; i <= HISTORY_LIMIT + 1; i++) h.push(...state(String(i)))
    expect(h._stack).toHaveLength(50)
    expect(h._stack[0].atoms[0].title).toBe('2')
    expect(h._cursor).toBe(49)
    let steps = 0
    while (h.travel(-1)) steps++
    expect(steps).toBe(49)
  })

  it('travel outside the stack returns nothing and keeps the cursor', () => {
    const h = useHistoryStore()
    expect(h.travel(-1)).toBeUndefined()
    expect(h._cursor).toBe(-1)
    h.push(...state('1'))
    expect(h.travel(-1)).toBeUndefined()
    expect(h.travel(1)).toBeUndefined()
    expect(h.canUndo).toBe(false)
    expect(h._cursor).toBe(0)
    h.reset()
    expect([h._stack.length, h._cursor, h.canUndo, h.canRedo]).toEqual([0, -1, false, false])
  })

  it('copies the state: later edits of the live records do not reach a snapshot', () => {
    const h = useHistoryStore()
    const atoms = reactive([makeAtom({ title: 'before', x: 1 })])
    const positions = reactive(new Map([['a1', { x: 1, y: 2 }]]))
    h.push(atoms, positions)
    atoms[0].title = 'after'
    positions.get('a1')!.x = 99
    atoms.push(makeAtom({ id: 'a2' }))
    const snap = h._stack[0]
    expect(snap.atoms.map((a) => a.title)).toEqual(['before'])
    expect(snap.positions.get('a1')).toEqual({ x: 1, y: 2 })
    expect(isReactive(snap.atoms[0])).toBe(false)
    expect(Object.isFrozen(snap.atoms[0])).toBe(true)
  })

  it('shares unchanged copies with the snapshot before, and copies changed ones', () => {
    const atoms = atomChain(3)
    const positions = new Map([['a0', { x: 0, y: 0 }], ['a1', { x: 1, y: 1 }]])
    const first = takeSnapshot(atoms, positions)
    atoms[1] = { ...atoms[1], title: 'edited' }
    positions.set('a1', { x: 5, y: 1 })
    const second = takeSnapshot(atoms, positions, first)
    expect(second.atoms[0]).toBe(first.atoms[0])
    expect(second.atoms[1]).not.toBe(first.atoms[1])
    expect(second.atoms[1].title).toBe('edited')
    expect(first.atoms[1].title).toBe('Title')
    expect(second.positions.get('a0')).toBe(first.positions.get('a0'))
    expect(second.positions.get('a1')).toEqual({ x: 5, y: 1 })
    expect(first.positions.get('a1')).toEqual({ x: 1, y: 1 })
    // A field that appears or disappears counts as a change.
    const withColour = atoms.map((a, i) => (i === 2 ? { ...a, color: '#000000' } : a))
    expect(takeSnapshot(withColour, positions, second).atoms[2]).toHaveProperty('color', '#000000')
  })
})

describe('snapshots of a list that is replaced on every change', () => {
  it('share the atom copies while the list stays the same, and see a replaced list', () => {
    const h = useHistoryStore()
    let atoms = atomChain(3)
    let positions = new Map([['a0', { x: 0, y: 0 }]])
    h.push(atoms, positions, true)
    positions = new Map([['a0', { x: 40, y: 0 }]])
    h.push(atoms, positions, true)
    const [first, moved] = h._stack
    expect(moved.atoms).toBe(first.atoms)
    expect(moved.positions.get('a0')).toEqual({ x: 40, y: 0 })
    expect(first.positions.get('a0')).toEqual({ x: 0, y: 0 })
    atoms = atoms.map((a, i) => (i === 1 ? { ...a, title: 'edited' } : a))
    h.push(atoms, positions, true)
    const edited = h._stack[2]
    expect(edited.atoms[1].title).toBe('edited')
    expect(edited.atoms[0]).toBe(first.atoms[0])
    expect(moved.atoms[1].title).toBe('Title')
  })

  it('leaves error atoms and their places out on the shared road too', () => {
    const h = useHistoryStore()
    const atoms = [...atomChain(2), { ...atomChain(1)[0], id: 'err', error: true }]
    h.push(atoms, new Map([['err', { x: 1, y: 1 }], ['a0', { x: 0, y: 0 }]]), true)
    h.push(atoms, new Map([['err', { x: 2, y: 2 }], ['a0', { x: 5, y: 0 }]]), true)
    for (const snap of h._stack) {
      expect(snap.atoms.map((a) => a.id)).not.toContain('err')
      expect(snap.positions.has('err')).toBe(false)
    }
  })
})
