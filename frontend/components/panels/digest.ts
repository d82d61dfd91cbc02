// What the analysis and export dialogs show about the size of a whole session:
// the count line, the rough token estimate and the budget warning. No store here.

/** Share of the token budget from which a request is flagged as large. */
export const WARNING_RATIO = 0.8

/** About four characters per token, rounded up. */
export function estimateTokens(context: string, typed: string): number {
  return Math.ceil((context.length + typed.length) / 4)
}

/** Whether the estimate reaches 80 % of the budget; a budget that is not a positive number never warns. */
export function overBudget(estimate: number, budget: number): boolean {
  if (!Number.isFinite(budget) || budget <= 0) return false
  return estimate >= WARNING_RATIO * budget
}

/** A number with the user's locale's digit grouping. */
export function formatNumber(n: number): string {
  return n.toLocaleString()
}

/** "3 atoms · ~1,200 tokens" */
export function countLine(count: number, estimate: number): string {
  return `${formatNumber(count)} atom${count === 1 ? '' : 's'} · ~${formatNumber(estimate)} tokens`
}

export function budgetWarning(estimate: number, budget: number): string {
  return `This session is large (~${formatNumber(estimate)} tokens, budget ${formatNumber(budget)}). The request may be costly or hit model limits.`
}
