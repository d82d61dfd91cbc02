import { describe, expect, it } from 'vitest'
import { finitePosition, positionOf, type Point } from './point'

describe('places', () => {
  it.each([
    [{ x: 1, y: 2 }, true],
    [{ x: Number.NaN, y: 2 }, false],
    [{ x: 1, y: Number.POSITIVE_INFINITY }, false],
    [undefined, false],
  ])('place %o counts: %s', (p, counts) => {
    expect(finitePosition(p) !== undefined).toBe(counts)
  })

  it.each([
    [{ x: 1, y: 2 }, { x: 1, y: 2 }],
    [{ x: Number.NaN, y: 2 }, undefined],
    [{ x: 1, y: Number.POSITIVE_INFINITY }, undefined],
    [undefined, undefined],
  ])('position %o is read as %o', (entry, expected) => {
    const positions = new Map<string, Point>()
    if (entry) positions.set('a', entry)
    expect(positionOf(positions, 'a')).toEqual(expected)
  })
})
