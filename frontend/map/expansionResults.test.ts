import { describe, expect, it } from 'vitest'
import type { Atom } from '../data/records'
import { makeAtom } from '../data/testing/fixtures'
import { dropRepeatedFirst, normaliseRaw, offersExpansion, onlyRepeats } from './expansionResults'

const expanded = makeAtom({ id: 'e', depth: 2, raw_content: '<h2>Page</h2>\n<p>text</p>' })
const child = (id: string, parent: string, depth: number, raw = id) => makeAtom({ id, parent_id: parent, depth, raw_content: raw })

/** [id, parent, depth] of each atom. */
const shape = (list: Atom[]) => list.map((a) => [a.id, a.parent_id, a.depth])

describe('page-hierarchy result', () => {
  it.each<[string, Atom[], (string | number | null)[][]]>([
    ['nothing found', [], []],
    ['a lone atom repeating the text is the child that shows it, and is kept', [child('f', 'e', 3, ' <h2>Page</h2> <p>text</p>')], [['f', 'e', 3]]],
    [
      'a first atom that differs is kept with the rest',
      [child('f', 'e', 3), child('g', 'f', 4)],
      [['f', 'e', 3], ['g', 'f', 4]],
    ],
    [
      'a first atom repeating the text (white space aside) is dropped; its children move up with their subtrees',
      [child('f', 'e', 3, '  <h2>Page</h2> <p>text</p>\n'), child('g', 'f', 4), child('h', 'g', 5), child('k', 'f', 4), child('m', 'e', 3)],
      [['g', 'e', 3], ['h', 'g', 4], ['k', 'e', 3], ['m', 'e', 3]],
    ],
  ])('%s', (_name, found, expected) => {
    expect(shape(dropRepeatedFirst(expanded, found))).toEqual(expected)
  })
})

describe('deep parse result', () => {
  it.each<[string, Atom[], boolean]>([
    ['a single atom repeating the text', [child('r', 'e', 3, '<h2>Page</h2>   <p>text</p>')], true],
    ['a single different atom', [child('r', 'e', 3, 'other')], false],
    ['two atoms, the first repeating', [child('r', 'e', 3, expanded.raw_content), child('s', 'e', 3)], false],
  ])('%s: only repeats = %s', (_name, found, expected) => {
    expect(onlyRepeats(expanded, found)).toBe(expected)
  })
})

describe('raw texts', () => {
  it.each([
    ['  a\n\tb  c ', 'a b c'],
    ['', ''],
    ['one', 'one'],
  ])('%j compares as %j', (text, normal) => {
    expect(normaliseRaw(text)).toBe(normal)
  })
})

describe('"+" on a card', () => {
  it.each<[string, Partial<Atom>, boolean, boolean]>([
    ['a text not yet expanded', {}, false, true],
    ['no text to split', { raw_content: '' }, false, false],
    ['already expanded', { children_parsed: true }, false, false],
    ['with children', {}, true, false],
    ['waiting for a better model', { unstructured: true }, false, false],
  ])('%s', (_name, fields, hasChildren, offered) => {
    expect(offersExpansion(makeAtom({ raw_content: 'some text', ...fields }), hasChildren)).toBe(offered)
  })
})
