import { describe, expect, it } from 'vitest'
import { blankAtom, errorAtom, independentAtom } from './records'

describe('records of the map', () => {
  it('a blank atom is "New atom" under the given parent, parsed, with a fresh id each time', () => {
    const a = blankAtom('s1', 'p', 3)
    expect(a).toMatchObject({ session_id: 's1', title: 'New atom', body: '', parent_id: 'p', depth: 3, raw_content: '' })
    expect(a).toMatchObject({ children_parsed: true, noise: false, cluster: false, relevant: false })
    expect(a.color).toBeUndefined()
    expect(blankAtom('s1', 'p', 3).id).not.toBe(a.id)
  })

  it('an independent atom is a parsed root with its title and body', () => {
    expect(independentAtom('s1', 'T', 'B')).toMatchObject({ parent_id: null, depth: 0, title: 'T', body: 'B', children_parsed: true })
  })

  it('an error atom is an unparsed root titled "Error" that carries the message', () => {
    expect(errorAtom('s2', 'No key')).toMatchObject({
      session_id: 's2',
      title: 'Error',
      body: 'No key',
      parent_id: null,
      depth: 0,
      children_parsed: false,
      error: true,
    })
  })
})
