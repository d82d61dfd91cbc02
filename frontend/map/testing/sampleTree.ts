// A small tree of session s1 for the tests of the map rules:
// r ─ a ─ a1
//   │   └ a2 (noise)
//   └ b
// s (another root)
import type { Atom } from '../../data/records'
import { makeAtom } from '../../data/testing/fixtures'

export const sampleTree = (): Atom[] => [
  makeAtom({ id: 'r' }),
  makeAtom({ id: 'a', parent_id: 'r' }),
  makeAtom({ id: 'a1', parent_id: 'a' }),
  makeAtom({ id: 'a2', parent_id: 'a', noise: true }),
  makeAtom({ id: 'b', parent_id: 'r' }),
  makeAtom({ id: 's' }),
]

export const ids = (list: readonly { id: string }[]) => list.map((a) => a.id)
