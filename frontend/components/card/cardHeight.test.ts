import { describe, expect, it } from 'vitest'
import { cardHeight, lineCount, pageTextWidth, type CardLook } from './cardHeight'

// Every character 6 px wide at any size: easy to count by hand.
const mono = (s: string) => [...s].length * 6
const look: CardLook = { preview: true, touch: false, textWidth: (s) => mono(s) }

describe('lines of a text', () => {
  it.each<[string, string, number, number]>([
    ['an empty text takes no line', '   ', 60, 0],
    ['words that fit stay on one line', 'one two', 60, 1],
    ['a line breaks at the blank before the word that does not fit', 'one two three', 60, 2],
    ['runs of white space count as one blank', 'one\n\n   two', 42, 1],
    ['a hyphen is a place to break', 'well-known', 36, 2],
    ['a word wider than the line breaks between characters', 'abcdefghijklmnop', 36, 3],
  ])('%s', (_n, text, width, lines) => {
    expect(lineCount(text, width, mono)).toBe(lines)
  })

  it('stops counting past the limit', () => {
    expect(lineCount('a '.repeat(10_000), 6, mono, 3)).toBe(4)
  })
})

describe('the height of a card from its text', () => {
  const base = { title: 'Short', body: '' }
  it('grows by a preview line for each line of the body up to two, and by the "···" past them', () => {
    const none = cardHeight(base, false, look)
    const one = cardHeight({ ...base, body: 'A short body.' }, false, look)
    const two = cardHeight({ ...base, body: 'word '.repeat(12) }, false, look)
    const more = cardHeight({ ...base, body: 'word '.repeat(60) }, false, look)
    expect(one - none).toBeCloseTo(4 + 11 * 1.4, 6)
    expect(two - one).toBeCloseTo(11 * 1.4, 6)
    expect(more - two).toBe(10)
    // Without the preview setting, or a body that only repeats the title, no preview.
    expect(cardHeight({ ...base, body: 'word '.repeat(60) }, false, { ...look, preview: false })).toBe(none)
    expect(cardHeight({ title: 'Same', body: ' Same ' }, false, look)).toBe(cardHeight({ title: 'Same', body: '' }, false, look))
  })

  it('takes the title size of the depth, and the taller of the title and the buttons beside it', () => {
    const at = (depth: number, hasChildren = false) => cardHeight({ ...base, depth }, hasChildren, look)
    expect(at(0)).toBeCloseTo(2 + 16 + 14 * 1.35, 6)
    expect(at(1)).toBeCloseTo(2 + 16 + 13 * 1.35, 6)
    expect(at(2)).toBeCloseTo(2 + 10 + 12 * 1.35, 6)
    // The fold and layout buttons stand 29 px high; in touch mode the fold button is 36.
    expect(at(1, true)).toBe(2 + 16 + 29)
    expect(cardHeight({ ...base, depth: 1 }, true, { ...look, touch: true })).toBe(2 + 16 + 51)
  })

  it('wraps the title in the room the buttons leave, cut as the card cuts it', () => {
    // 260 - 2 - 24 = 234 px of row less 6 of gap: 228 px (38 characters); 16 less with the buttons (35).
    const title = 'x'.repeat(36)
    expect(cardHeight({ title, body: '' }, false, look)).toBeCloseTo(2 + 16 + 14 * 1.35, 6)
    expect(cardHeight({ title, body: '' }, true, look)).toBeCloseTo(2 + 16 + 2 * 14 * 1.35, 6)
    // A title over 60 characters is cut to 60 and "…": three lines at most here.
    expect(cardHeight({ title: 'y'.repeat(500), body: '' }, false, look)).toBeCloseTo(2 + 16 + 2 * 14 * 1.35, 6)
  })

  it('measures with an average width where the page has no 2D canvas', () => {
    const width = pageTextWidth(undefined)
    expect(width('abc', 10, 400)).toBeCloseTo(18, 6)
  })
})
