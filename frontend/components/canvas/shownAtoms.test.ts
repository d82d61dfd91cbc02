import { describe, expect, it } from 'vitest'
import { hasShownAtoms } from './shownAtoms'
import { makeAtom } from '../../data/testing/fixtures'

const atoms = [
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
    expect(hasShownAtoms(atoms, session, includeNoise, head)).toBe(want)
  })
})
