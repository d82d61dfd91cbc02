import { describe, expect, it } from 'vitest'
import { GUIDE_SESSIONS, guideAtomId, guideAtoms, guideLinkId, guideLinks } from './guides'

describe('guide sessions', () => {
  it.each([
    [1, 1, '00000002-0000-4000-8000-000100000001'],
    [4, 16, '00000002-0000-4000-8000-000400000016'],
    [12, 123456, '00000002-0000-4000-8000-001200123456'],
  ])('guideAtomId(%i, %i) is %s', (g, a, id) => {
    expect(guideAtomId(g, a)).toBe(id)
    expect(guideLinkId(g, a)).toBe(id.replace(/^00000002/, '00000003'))
  })

  it.each(GUIDE_SESSIONS.map((g) => [g.id, g] as const))('%s is a well-formed tree', (_id, guide) => {
    const numbers = guide.atoms.map((a) => a.n)
    expect(numbers).toEqual(numbers.map((_, i) => i + 1))
    expect(guide.atoms.filter((a) => a.parent === null).map((a) => a.n)).toEqual([1])
    for (const a of guide.atoms) if (a.parent !== null) expect(a.parent).toBeLessThan(a.n)
    for (const l of guide.links) {
      expect(numbers).toContain(l.from)
      expect(numbers).toContain(l.to)
      expect(l.from).not.toBe(l.to)
    }
    const atoms = guideAtoms(guide, 100)
    expect(atoms.map((a) => a.timestamp)).toEqual(numbers.map((n) => 100 + n))
    for (const a of atoms) {
      const parent = atoms.find((p) => p.id === a.parent_id)
      expect(a.depth).toBe(parent ? parent.depth + 1 : 0)
      expect(a).toMatchObject({ session_id: guide.id, raw_content: '', children_parsed: true, noise: false, relevant: false })
    }
    expect(guideLinks(guide).every((l) => l.session_id === guide.id)).toBe(true)
  })

  it('colour and cluster appear only where the guide sets them', () => {
    const colors = GUIDE_SESSIONS.flatMap((g) => guideAtoms(g, 0)).filter((a) => 'color' in a)
    expect(colors).toHaveLength(13)
    expect(colors.every((a) => a.session_id === 'guide-colors')).toBe(true)
    const mix = guideAtoms(GUIDE_SESSIONS[2], 0).find((a) => a.title === 'Mix freely')!
    expect(mix.color).toBe('#2b7fd4')
    expect(GUIDE_SESSIONS.flatMap((g) => guideAtoms(g, 0)).filter((a) => a.cluster).map((a) => a.title)).toEqual(['Colors & clusters'])
  })
})
