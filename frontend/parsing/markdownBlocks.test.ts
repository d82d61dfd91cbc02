import { describe, expect, it } from 'vitest'
import { isTableDelimiter, markdownItems } from './markdownBlocks'

describe('isTableDelimiter', () => {
  it.each([
    ['|---|:--:|', true],
    [' --- | ---: ', true],
    ['|-', true],
    ['\t:-:\t', true],
    ['| h |', false],
    ['||', false],
    ['|', false],
    ['- a', false],
    ['--- x', false],
  ])('%j is a delimiter row: %s', (line, is) => {
    expect(isTableDelimiter(line)).toBe(is)
  })

  // The cell-by-cell reading must accept what the plain pattern accepts; compared on many small random lines.
  it('agrees with the plain pattern', () => {
    const pattern = /^[ \t]*\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/
    let seed = 5
    const rand = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff), (seed >>> 8) % n)
    const alphabet = [' ', '\t', '|', ':', '-', '-', 'x']
    for (let i = 0; i < 5000; i++) {
      const line = Array.from({ length: rand(10) }, () => alphabet[rand(alphabet.length)]).join('')
      expect(isTableDelimiter(line), JSON.stringify(line)).toBe(pattern.test(line))
    }
  })
})

describe('markdownItems', () => {
  it('titles a table by its header row and shows the whole table in the popup', () => {
    const items = markdownItems('- a bullet\n\n| Name | Size |\n|------|-----:|\n| x | 1 |')
    expect(items.map((i) => [i.title, i.body])).toEqual([
      ['a bullet', ''],
      ['Name | Size', '| Name | Size |\n|------|-----:|\n| x | 1 |'],
    ])
  })
})
