// @vitest-environment jsdom
// The view state of the atoms store: the active, open and head atom and the folds.
import { describe, expect, it } from 'vitest'
import { mapOf, steps, useAtomsMap } from './testing/atomsMap'

useAtomsMap()

describe('view state', () => {
  it('setExpanded toggles, setActive always closes the popup, setHead makes the atom active', async () => {
    const s = await mapOf([['a', null, 0, 0], ['b', 'a', 0, 130]])
    s.setExpanded('a')
    expect(s.expandedAtomId).toBe('a')
    s.setExpanded('a')
    expect(s.expandedAtomId).toBeNull()
    s.setExpanded('b')
    s.setExpanded(null)
    expect(s.expandedAtomId).toBeNull()
    s.setExpanded('b')
    s.setActive('a')
    expect([s.activeAtomId, s.expandedAtomId]).toEqual(['a', null])
    s.setHead('b')
    expect([s.headAtomId, s.activeAtomId]).toEqual(['b', 'b'])
    s.clearHead()
    expect(s.headAtomId).toBeNull()
    s.toggleCollapse('a')
    expect(s.collapsedAtomIds.has('a')).toBe(true)
    s.toggleCollapse('a')
    expect(s.collapsedAtomIds.has('a')).toBe(false)
    expect(steps()).toBe(1)
  })
})
