import { describe, expect, it } from 'vitest'
import { makeLink } from '../../../data/testing/fixtures'
import { linkLines } from './lines'

type P = { x: number; y: number }
const lookup = (pos: Record<string, P>) => (id: string) => pos[id]
const origin = { x: 800, y: 800 }

describe('link lines', () => {
  const pos = { a1: { x: 0, y: 0 }, a2: { x: 200, y: 100 }, a3: { x: 0, y: 0 } }
  it('joins card centres of shown ends and marks notes', () => {
    const links = [makeLink(), makeLink({ id: 'l2', from_id: 'a1', to_id: 'a3', note: 'why' })]
    const lines = linkLines(links, new Set(['a1', 'a2']), lookup(pos), origin, (id) => (id === 'a2' ? 80 : undefined))
    expect(lines).toEqual([{ id: 'l1', x1: 930, y1: 825, x2: 1130, y2: 940, mx: 1030, my: 882.5, hasNote: false }])
    const both = linkLines(links, new Set(['a1', 'a2', 'a3']), lookup(pos), origin, () => undefined)
    expect(both.map((l) => [l.id, l.hasNote])).toEqual([
      ['l1', false],
      ['l2', true],
    ])
  })

  it('with a rectangle, keeps the lines that pass through it, also those whose ends lie outside it', () => {
    const far = { a1: { x: 0, y: 0 }, a2: { x: 4000, y: 0 }, a3: { x: 0, y: 3000 } }
    const links = [makeLink(), makeLink({ id: 'l2', from_id: 'a1', to_id: 'a3' })]
    const shown = new Set(['a1', 'a2', 'a3'])
    // l1 runs along y = 825 from x = 930 to 4930; l2 runs down x = 930.
    const middleOfL1 = { left: 2000, top: 800, right: 2400, bottom: 850 }
    expect(linkLines(links, shown, lookup(far), origin, () => undefined, middleOfL1).map((l) => l.id)).toEqual(['l1'])
    const besideBoth = { left: 2000, top: 1000, right: 2400, bottom: 1400 }
    expect(linkLines(links, shown, lookup(far), origin, () => undefined, besideBoth)).toEqual([])
  })
})
