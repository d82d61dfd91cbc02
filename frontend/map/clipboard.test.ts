import { describe, expect, it } from 'vitest'
import { makeAtom } from '../data/testing/fixtures'
import { copyEntry, planPasteAsChild } from './clipboard'
import type { Point } from './point'

describe('paste as child', () => {
  const leaf = copyEntry([makeAtom({ id: 'c', title: 'C' })], new Map(), 'c')!

  it.each<[string, [string, string | null, number?, number?][], Point]>([
    ['a target without children: one level below it', [['t', null, 100, 200]], { x: 100, y: 330 }],
    ['beside the rightmost child', [['t', null, 100, 200], ['a', 't', 50, 330], ['b', 't', 700, 330]], { x: 1010, y: 330 }],
    ['a child without a place counts at the target x', [['t', null, 100, 200], ['a', 't']], { x: 410, y: 330 }],
    ['a target without a place counts at (0, 0)', [['t', null]], { x: 0, y: 130 }],
  ])('%s', (_name, rows, rootPlace) => {
    const atoms = rows.map(([id, parent_id]) => makeAtom({ id, parent_id, depth: parent_id === null ? 0 : 1 }))
    const positions = new Map<string, Point>()
    for (const [id, , x, y] of rows) if (x !== undefined && y !== undefined) positions.set(id, { x, y })
    const [root] = planPasteAsChild(leaf, atoms, positions, 't', 's1')
    expect(root).toMatchObject({ parent_id: 't', depth: 1, title: 'C', ...rootPlace })
  })

  it('pastes nothing under an unknown target', () => {
    expect(planPasteAsChild(leaf, [], new Map(), 't', 's1')).toEqual([])
  })
})
