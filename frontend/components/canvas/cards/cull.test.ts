import { describe, expect, it } from 'vitest'
import { makeAtom } from '../../../data/testing/fixtures'
import { cullAtoms } from './cull'

type P = { x: number; y: number }
const origin = { x: 800, y: 800 }

describe('culling', () => {
  const rect = { left: 1000, top: 1000, right: 2000, bottom: 1600 }
  // Field pixel = place + 800.
  it.each<[string, P | undefined, number | undefined, boolean]>([
    ['inside', { x: 500, y: 400 }, 80, true],
    ['overlapping the left edge', { x: -50, y: 400 }, 80, true],
    ['just left of it', { x: -61, y: 400 }, 80, false],
    ['right of it', { x: 1201, y: 400 }, 80, false],
    ['below it', { x: 500, y: 801 }, 80, false],
    ['a tall card reaching in from above', { x: 500, y: 0 }, 250, true],
    ['a short card above', { x: 500, y: 0 }, 150, false],
    ['an unknown height counts as the default', { x: 500, y: 0 }, undefined, true],
    ['no place counts as (0, 0)', undefined, 80, false],
  ])('%s', (_, place, height, inside) => {
    const atoms = [makeAtom({ id: 'a' })]
    const got = cullAtoms(atoms, () => place, origin, () => height, rect, 201)
    expect(got.has('a')).toBe(inside)
  })
})
