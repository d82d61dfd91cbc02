import { describe, expect, it } from 'vitest'
import type { Atom } from '../../data/records'
import { makeAtom } from '../../data/testing/fixtures'
import {
  childrenIndex,
  descendantsOf,
  finitePosition,
  flashChain,
  groupMembers,
  parentIds,
  sessionAtomsOf,
  shownAtomsOf,
  treeDepths,
} from './tree'

// r ─ a ─ a1
//   │   └ a2 (noise)
//   └ b
// s (another root)
const tree = (): Atom[] => [
  makeAtom({ id: 'r' }),
  makeAtom({ id: 'a', parent_id: 'r' }),
  makeAtom({ id: 'a1', parent_id: 'a' }),
  makeAtom({ id: 'a2', parent_id: 'a', noise: true }),
  makeAtom({ id: 'b', parent_id: 'r' }),
  makeAtom({ id: 's' }),
]
const ids = (list: readonly Atom[]) => list.map((a) => a.id)

describe('session atoms', () => {
  it.each([
    [true, ['r', 'a', 'a1', 'a2', 'b', 's']],
    [false, ['r', 'a', 'a1', 'b', 's']],
  ])('with noise included %s', (includeNoise, want) => {
    const all = [...tree(), makeAtom({ id: 'other', session_id: 's2' })]
    expect(ids(sessionAtomsOf(all, 's1', includeNoise))).toEqual(want)
  })

  it('is empty without an active session', () => {
    expect(sessionAtomsOf(tree(), null, true)).toEqual([])
  })
})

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

describe('shown atoms', () => {
  const list = tree()
  const index = childrenIndex(list)
  it.each<[string, string | null, string[], string[]]>([
    ['everything without folds', null, [], ['r', 'a', 'a1', 'a2', 'b', 's']],
    ['a fold hides the descendants, not the atom', null, ['a'], ['r', 'a', 'b', 's']],
    ['nested folds', null, ['a', 'r'], ['r', 's']],
    ['head mode: the head and its descendants', 'a', [], ['a', 'a1', 'a2']],
    ['head mode ignores folds below the head', 'r', ['a'], ['r', 'a', 'a1', 'a2', 'b']],
    ['a head outside the atoms shows nothing', 'elsewhere', [], []],
  ])('%s', (_, head, folded, want) => {
    expect(ids(shownAtomsOf(list, index, head, new Set(folded)))).toEqual(want)
  })

  it('stops on a cycle below a folded atom', () => {
    const cyc = [makeAtom({ id: 'p', parent_id: 'q' }), makeAtom({ id: 'q', parent_id: 'p' }), makeAtom({ id: 't' })]
    const shown = shownAtomsOf(cyc, childrenIndex(cyc), null, new Set(['p']))
    expect(ids(shown)).toEqual(['p', 't'])
    expect(ids(descendantsOf('p', childrenIndex(cyc)))).toEqual(['q'])
  })
})

describe('group drag members', () => {
  const pos: Record<string, { x: number; y: number }> = {
    a: { x: 100, y: 200 },
    a1: { x: 50, y: 330 },
    a2: { x: Number.NaN, y: 0 },
  }
  const positionOf = (id: string) => pos[id]

  it('takes every descendant with its offset; an atom without a finite place counts at (0, 0)', () => {
    const members = groupMembers('a', childrenIndex(tree()), positionOf)
    expect(members).toEqual([
      { id: 'a1', dx: -50, dy: 130 },
      { id: 'a2', dx: -100, dy: -200 },
    ])
  })

  it('leaves out a noise atom that is not drawn', () => {
    const drawn = sessionAtomsOf(tree(), 's1', false)
    expect(groupMembers('a', childrenIndex(drawn), positionOf).map((m) => m.id)).toEqual(['a1'])
  })

  it('has three members for an atom with three descendants', () => {
    const list = [makeAtom({ id: 'g' }), makeAtom({ id: 'g1', parent_id: 'g' }), makeAtom({ id: 'g2', parent_id: 'g1' }), makeAtom({ id: 'g3', parent_id: 'g' })]
    expect(groupMembers('g', childrenIndex(list), () => undefined)).toHaveLength(3)
  })
})

describe('places and chains', () => {
  it.each([
    [{ x: 1, y: 2 }, true],
    [{ x: Number.NaN, y: 2 }, false],
    [{ x: 1, y: Number.POSITIVE_INFINITY }, false],
    [undefined, false],
  ])('place %o counts: %s', (p, counts) => {
    expect(finitePosition(p) !== undefined).toBe(counts)
  })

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
