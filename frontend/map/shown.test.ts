import { describe, expect, it } from 'vitest'
import { makeAtom } from '../data/testing/fixtures'
import { ids, sampleTree as tree } from './testing/sampleTree'
import { hasShownAtoms, sessionAtomsOf, shownAtomsOf } from './shown'
import { childrenIndex, descendantsOf } from './tree'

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

const sessions = [
  makeAtom({ id: 'r', session_id: 's1' }),
  makeAtom({ id: 'c', session_id: 's1', parent_id: 'r', depth: 1 }),
  makeAtom({ id: 'n', session_id: 's2', noise: true }),
  makeAtom({ id: 'o', session_id: 's3' }),
]

describe('hasShownAtoms', () => {
  it.each([
    ['no active session', null, true, null, false],
    ['a session with atoms', 's1', true, null, true],
    ['a session without atoms', 's4', true, null, false],
    ['a session of noise only, noise included', 's2', true, null, true],
    ['a session of noise only, noise left out', 's2', false, null, false],
    ['head mode on an atom of the session', 's1', true, 'c', true],
    ['head mode on an atom of another session', 's1', true, 'o', false],
    ['head mode on a noise atom left out', 's2', false, 'n', false],
    ['head mode on an atom no longer held', 's1', true, 'gone', false],
  ])('%s', (_name, session, includeNoise, head, want) => {
    expect(hasShownAtoms(sessions, session, includeNoise, head)).toBe(want)
  })
})
