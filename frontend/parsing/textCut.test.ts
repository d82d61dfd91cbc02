import { describe, expect, it } from 'vitest'
import { cutWithEllipsis, firstChars } from './textCut'

// 😀 and 𝄞 are outside the basic plane: two UTF-16 units, one character each.
const E = '😀'

describe('cutting texts by characters', () => {
  it.each([
    ['a shorter text stays whole', 'abc', 5, 'abc', 'abc'],
    ['a text of exactly the limit stays whole', 'abcde', 5, 'abcde', 'abcde'],
    ['a longer text is cut', 'abcdef', 5, 'abcde', 'abcde…'],
    ['an emoji counts as one character', E.repeat(5), 5, E.repeat(5), E.repeat(5)],
    ['a cut never splits an emoji', 'abcd' + E + 'f', 5, 'abcd' + E, 'abcd' + E + '…'],
    ['a cut right after an emoji keeps it whole', E.repeat(6), 5, E.repeat(5), E.repeat(5) + '…'],
    ['mixed planes', `a𝄞b${E}c`, 4, `a𝄞b${E}`, `a𝄞b${E}…`],
    ['a lone high surrogate counts as one', '\ud83dabc', 2, '\ud83da', '\ud83da…'],
    ['a lone low surrogate counts as one', '\ude00abc', 2, '\ude00a', '\ude00a…'],
    ['an empty text', '', 3, '', ''],
    ['a limit of zero', 'abc', 0, '', '…'],
  ])('%s', (_name, text, limit, first, withEllipsis) => {
    expect(firstChars(text, limit)).toBe(first)
    expect(cutWithEllipsis(text, limit)).toBe(withEllipsis)
  })
})
