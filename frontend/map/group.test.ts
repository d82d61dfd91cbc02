import { describe, expect, it } from 'vitest'
import { makeAtom } from '../data/testing/fixtures'
import { sampleTree as tree } from './testing/sampleTree'
import { groupMembers } from './group'
import { sessionAtomsOf } from './shown'
import { childrenIndex } from './tree'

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
