import { describe, expect, it } from 'vitest'
import { makeAtom } from '../../../data/testing/fixtures'
import { cullAtoms, hitBox } from './cardBoxes'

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

describe('far view hits', () => {
  // A box at the origin, another right of it and lower, two far away.
  const places: Record<string, P> = { p: { x: 0, y: 0 }, c: { x: 300, y: 130 }, far: { x: 9000, y: 9000 }, far2: { x: 9000, y: 9200 } }
  const atoms = Object.keys(places).map((id) => makeAtom({ id }))
  const positionOf = (id: string) => places[id]

  it.each<[string, P, string | null]>([
    ['inside a box', { x: 810, y: 820 }, 'p'],
    ['on the right edge', { x: 1060, y: 820 }, 'p'],
    ['below a short box', { x: 810, y: 860 }, null],
    ['the second box', { x: 1200, y: 950 }, 'c'],
    ['empty field', { x: 100, y: 100 }, null],
  ])('%s', (_, point, want) => {
    expect(hitBox(atoms, positionOf, origin, () => 50, point)).toBe(want)
  })

  it('prefers the box drawn last where boxes overlap', () => {
    const overlapping = [makeAtom({ id: 'under' }), makeAtom({ id: 'over' })]
    expect(hitBox(overlapping, () => ({ x: 0, y: 0 }), origin, () => 50, { x: 810, y: 810 })).toBe('over')
  })
})
