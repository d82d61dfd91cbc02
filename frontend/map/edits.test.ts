import { describe, expect, it } from 'vitest'
import type { Atom } from '../data/records'
import { makeAtom } from '../data/testing/fixtures'
import {
  planColorPropagation,
  planDeleteKeepChain,
  planDeleteWithDescendants,
  planInsertAbove,
  planInsertChild,
  planIntercalate,
  type EditPlan,
} from './edits'
import type { Point } from './point'

type Row = [id: string, parent: string | null, depth: number, x?: number, y?: number, extra?: Partial<Atom>]

function mapOf(rows: Row[]) {
  const atoms = rows.map(([id, parent_id, depth, , , extra]) => makeAtom({ id, parent_id, depth, title: id, ...extra }))
  const positions = new Map<string, Point>()
  for (const [id, , , x, y] of rows) if (x !== undefined && y !== undefined) positions.set(id, { x, y })
  return { atoms, positions }
}

// r ─ a ─ a1
//   └ b
const tree: Row[] = [
  ['r', null, 0, 100, 0],
  ['a', 'r', 1, 100, 130],
  ['a1', 'a', 2, 100, 260],
  ['b', 'r', 1, 410, 130],
]

/** The plan in plain words: NEW for the added atom's id. */
function shape(p: EditPlan | null) {
  if (!p) return null
  const name = (id: string | null) => (id !== null && p.added.some((a) => a.id === id) ? 'NEW' : id)
  return {
    added: p.added.map((a) => [name(a.parent_id), a.depth, a.x, a.y, a.title]),
    changed: [...p.changed.values()].map((a) => [a.id, name(a.parent_id), a.depth]),
    moves: p.moves.map((m) => [m.id, m.x, m.y]),
    removed: p.removed,
  }
}

describe('insert plans', () => {
  it.each<[string, (m: ReturnType<typeof mapOf>) => EditPlan | null, ReturnType<typeof shape>]>([
    [
      'above an atom: it hangs under the new atom, renumbered, and moves down with its subtree',
      (m) => planInsertAbove(m.atoms, m.positions, 'a'),
      {
        added: [['r', 1, 100, 130, 'New atom']],
        changed: [['a', 'NEW', 2], ['a1', 'a', 3]],
        moves: [['a', 100, 260], ['a1', 100, 390]],
        removed: [],
      },
    ],
    [
      'a child of a leaf, straight below it',
      (m) => planInsertChild(m.atoms, m.positions, 'b'),
      { added: [['b', 2, 410, 260, 'New atom']], changed: [], moves: [], removed: [] },
    ],
    [
      'a child beside the rightmost child',
      (m) => planInsertChild(m.atoms, m.positions, 'r'),
      { added: [['r', 1, 720, 130, 'New atom']], changed: [], moves: [], removed: [] },
    ],
    [
      'intercalate: the children hang under the new atom centred above them',
      (m) => planIntercalate(m.atoms, m.positions, 'r'),
      {
        added: [['r', 1, 255, 130, 'New atom']],
        changed: [['a', 'NEW', 2], ['a1', 'a', 3], ['b', 'NEW', 2]],
        moves: [['a', 100, 260], ['a1', 100, 390], ['b', 410, 260]],
        removed: [],
      },
    ],
    ['intercalate under a leaf: nothing', (m) => planIntercalate(m.atoms, m.positions, 'b'), null],
    ['above an unknown atom: nothing', (m) => planInsertAbove(m.atoms, m.positions, 'nope'), null],
    ['a child of an unknown atom: nothing', (m) => planInsertChild(m.atoms, m.positions, 'nope'), null],
  ])('%s', (_name, make, expected) => {
    const m = mapOf(tree)
    const before = JSON.stringify(m.atoms)
    expect(shape(make(m))).toEqual(expected)
    // The records on the map are left as they are: the plan holds copies.
    expect(JSON.stringify(m.atoms)).toBe(before)
  })
})

describe('delete plans', () => {
  it.each<[string, Row[], 'keep' | 'all', string, ReturnType<typeof shape>]>([
    [
      'keeping the chain of a root: its children become roots, renumbered',
      tree,
      'keep',
      'r',
      { added: [], changed: [['a', null, 0], ['a1', 'a', 1], ['b', null, 0]], moves: [], removed: ['r'] },
    ],
    [
      'keeping the chain of an inner atom: its children hang on its parent',
      tree,
      'keep',
      'a',
      { added: [], changed: [['a1', 'r', 1]], moves: [], removed: ['a'] },
    ],
    [
      'keeping the chain on a cycle: the child that is also the parent becomes a root',
      [['x', 'y', 0], ['y', 'x', 1], ['z', 'y', 2]],
      'keep',
      'x',
      { added: [], changed: [['y', null, 0], ['z', 'y', 1]], moves: [], removed: ['x'] },
    ],
    ['with descendants: the subtree depth first', tree, 'all', 'a', { added: [], changed: [], moves: [], removed: ['a', 'a1'] }],
    [
      'with descendants on a cycle: each atom once',
      [['x', 'y', 0], ['y', 'x', 1], ['z', 'y', 2]],
      'all',
      'x',
      { added: [], changed: [], moves: [], removed: ['x', 'y', 'z'] },
    ],
  ])('%s', (_name, rows, how, id, expected) => {
    const { atoms } = mapOf(rows)
    expect(shape(how === 'keep' ? planDeleteKeepChain(atoms, id) : planDeleteWithDescendants(atoms, id))).toEqual(expected)
  })

  it('an unknown atom: nothing', () => {
    const { atoms } = mapOf(tree)
    expect(planDeleteKeepChain(atoms, 'nope')).toBeNull()
    expect(planDeleteWithDescendants(atoms, 'nope')).toBeNull()
  })
})

describe('colour propagation plan', () => {
  it('gives changed copies of the descendants with their faded colours, the map left as it is', () => {
    const { atoms } = mapOf([['r', null, 0, 0, 0, { color: '#7a1a1a' }], ['a', 'r', 1], ['a1', 'a', 2, 0, 0, { color: '#25d366' }], ['o', null, 0]])
    const plan = planColorPropagation(atoms, 'r')
    expect([...plan.changed.values()].map((a) => [a.id, a.color])).toEqual([
      ['a', 'rgba(122,26,26,0.72)'],
      ['a1', 'rgba(122,26,26,0.52)'],
    ])
    expect(atoms[2].color).toBe('#25d366')
  })

  it('clears the colour of every descendant when the atom has none', () => {
    const { atoms } = mapOf([['r', null, 0], ['a', 'r', 1, 0, 0, { color: '#25d366' }]])
    expect('color' in planColorPropagation(atoms, 'r').changed.get('a')!).toBe(false)
  })
})
