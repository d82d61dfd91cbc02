import { describe, expect, it } from 'vitest'
import type { Atom } from '../data/records'
import { makeAtom } from '../data/testing/fixtures'
import { ids, sampleTree as tree } from './testing/sampleTree'
import { ancestorsOf, childrenIndex, descendantsOf, flashChain, parentIds, reparent, treeDepths, walkDescendants } from './tree'

describe('tree depth', () => {
  it('counts from the atoms drawn, not the stored depth', () => {
    const list = tree().map((a) => ({ ...a, depth: 7 }))
    const d = treeDepths(list)
    expect(Object.fromEntries(d)).toEqual({ r: 0, a: 1, a1: 2, a2: 2, b: 1, s: 0 })
  })

  it('makes an atom whose parent is not drawn a root', () => {
    const list = tree().filter((a) => a.id !== 'a')
    expect(treeDepths(list).get('a1')).toBe(0)
  })

  it('ends on a cycle of parent links', () => {
    const list = [
      makeAtom({ id: 'x', parent_id: 'z' }),
      makeAtom({ id: 'y', parent_id: 'x' }),
      makeAtom({ id: 'z', parent_id: 'y' }),
      makeAtom({ id: 'w', parent_id: 'z' }),
    ]
    const d = treeDepths(list)
    expect(d.size).toBe(4)
    expect(['x', 'y', 'z'].map((id) => d.get(id)).sort()).toEqual([0, 1, 2])
    expect(d.get('w')).toBe(d.get('z')! + 1)
  })

  it('names the parents', () => {
    expect([...parentIds(tree())].sort()).toEqual(['a', 'r'])
  })
})

describe('chains', () => {
  it('runs the flash from the root to the atom and stops on a cycle', () => {
    const byId = new Map(tree().map((a) => [a.id, a]))
    expect(flashChain('a1', byId)).toEqual(['r', 'a', 'a1'])
    const cyc = new Map([
      ['p', makeAtom({ id: 'p', parent_id: 'q' })],
      ['q', makeAtom({ id: 'q', parent_id: 'p' })],
    ])
    expect(flashChain('p', cyc)).toEqual(['q', 'p'])
  })
})

describe('walks', () => {
  it('descendants are listed depth first and a cycle is walked once', () => {
    const list = [...tree(), makeAtom({ id: 'x', parent_id: 'y' }), makeAtom({ id: 'y', parent_id: 'x' })]
    const index = childrenIndex(list)
    expect(ids(descendantsOf('r', index))).toEqual(['a', 'a1', 'a2', 'b'])
    expect(ids(descendantsOf('x', index))).toEqual(['y'])
    expect(descendantsOf('a1', index)).toEqual([])
  })

  it('goes below a descendant only when asked to, still listing it', () => {
    const index = childrenIndex(tree())
    expect(ids(descendantsOf('r', index, (a) => a.id !== 'a'))).toEqual(['a', 'b'])
  })

  it('gives each descendant its level below the atom', () => {
    const levels: [string, number][] = []
    walkDescendants('r', childrenIndex(tree()), (a, level) => {
      levels.push([a.id, level])
    })
    expect(levels).toEqual([['a', 1], ['a1', 2], ['a2', 2], ['b', 1]])
  })

  it('lists the ancestors root first, stopping at a missing parent and on a cycle', () => {
    const list = [
      makeAtom({ id: 'r', parent_id: 'gone' }),
      makeAtom({ id: 'a', parent_id: 'r' }),
      makeAtom({ id: 'x', parent_id: 'y' }),
      makeAtom({ id: 'y', parent_id: 'x' }),
    ]
    const byId = new Map(list.map((a) => [a.id, a]))
    expect(ids(ancestorsOf('a', byId))).toEqual(['r'])
    expect(ids(ancestorsOf('x', byId))).toEqual(['y'])
    expect(ancestorsOf('nope', byId)).toEqual([])
    expect(flashChain('nope', byId)).toEqual(['nope'])
  })
})

describe('a new parent', () => {
  it('sets the parent and depth and renumbers the subtree one deeper per level, as copies', () => {
    const list = tree().map((a) => ({ ...a, depth: 9 }))
    const changed = new Map<string, Atom>()
    reparent(changed, childrenIndex(list), list[1], null, 0)
    expect([...changed.values()].map((a) => [a.id, a.parent_id, a.depth])).toEqual([
      ['a', null, 0],
      ['a1', 'a', 1],
      ['a2', 'a', 1],
    ])
    expect(list[1]).toMatchObject({ parent_id: 'r', depth: 9 })
  })

  it('changes a record already changed further and walks a cycle once', () => {
    const list = [makeAtom({ id: 'p', parent_id: 'q', depth: 5 }), makeAtom({ id: 'q', parent_id: 'p', depth: 6 })]
    const changed = new Map<string, Atom>([['q', { ...list[1], title: 'kept' }]])
    reparent(changed, childrenIndex(list), list[0], null, 0)
    expect(changed.get('p')).toMatchObject({ parent_id: null, depth: 0 })
    expect(changed.get('q')).toMatchObject({ parent_id: 'p', depth: 1, title: 'kept' })
  })
})
