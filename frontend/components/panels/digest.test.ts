import { describe, expect, it } from 'vitest'
import { budgetWarning, countLine, estimateTokens, overBudget } from './digest'

describe('estimate and warning', () => {
  it.each([
    // context length, typed length, budget, estimate, warns
    [3999, 0, 1250, 1000, true],
    [3996, 0, 1250, 999, false],
    [1, 0, 100, 1, false],
    [4, 1, 100, 2, false],
    [0, 0, 100, 0, false],
    [320, 0, 100, 80, true],
    [100, 0, 0, 25, false],
    [100, 0, Number.NaN, 25, false],
  ])('context %i + typed %i with budget %s → %i tokens, warning %s', (ctx, typed, budget, estimate, warns) => {
    const e = estimateTokens('x'.repeat(ctx), 'y'.repeat(typed))
    expect(e).toBe(estimate)
    expect(overBudget(e, budget)).toBe(warns)
  })

  it.each([
    [1, 3, '1 atom · ~3 tokens'],
    [2, 0, '2 atoms · ~0 tokens'],
    [0, 0, '0 atoms · ~0 tokens'],
  ])('count line for %i atoms', (count, estimate, text) => {
    expect(countLine(count, estimate)).toBe(text)
  })

  it('groups large numbers as the locale does', () => {
    expect(countLine(1200, 123456)).toBe(`${(1200).toLocaleString()} atoms · ~${(123456).toLocaleString()} tokens`)
    expect(budgetWarning(90000, 100000)).toBe(
      `This session is large (~${(90000).toLocaleString()} tokens, budget ${(100000).toLocaleString()}). The request may be costly or hit model limits.`,
    )
  })
})
