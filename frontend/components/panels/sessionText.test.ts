import { describe, expect, it } from 'vitest'
import { makeSession } from '../../data/testing/fixtures'
import { detailRows, formatSessionDate, shownSubtitle } from './sessionText'

describe('shown subtitle', () => {
  const s48 = 'x'.repeat(48)
  const s49 = 'y'.repeat(49)
  it.each([
    [{ subtitle: s48 }, s48],
    [{ subtitle: s49 }, `${'y'.repeat(48)}…`],
    [{ subtitle: '😀'.repeat(48) }, '😀'.repeat(48)],
    [{ subtitle: `${'y'.repeat(47)}😀😀` }, `${'y'.repeat(47)}😀…`],
    [{ subtitle: null, query: 'the question' }, 'the question'],
    [{ query: 'asked' }, 'asked'],
    [{ subtitle: '', query: 'asked' }, ''],
    [{ origin: 'extension', query: 'page query' }, ''],
    [{ origin: 'extension', subtitle: 'Sub' }, 'Sub'],
    [{}, ''],
  ])('%o → %j', (over, text) => {
    expect(shownSubtitle(makeSession(over))).toBe(text)
  })
})

describe('session date', () => {
  it('shows day, short month and 24-hour time without the year', () => {
    const ms = new Date(2026, 2, 5, 14, 7).getTime()
    expect(formatSessionDate(ms)).toBe('05 Mar, 14:07')
    expect(formatSessionDate(new Date(2025, 11, 31, 0, 5).getTime())).toBe('31 Dec, 00:05')
  })
})

describe('detail rows', () => {
  it('lists only the non-empty url, query and parser mode, in that order', () => {
    expect(detailRows(makeSession({ url: null, query: '', subtitle: 'x' }))).toEqual([])
    expect(detailRows(makeSession({ url: 'https://a.example/p', query: 'q', parserMode: 'semantic' })).map((r) => [r.label, r.value])).toEqual([
      ['URL', 'https://a.example/p'],
      ['Query', 'q'],
      ['Parser', 'semantic'],
    ])
  })
})
