// What the analysis and export dialogs send and show about a whole session:
// the atoms as one context text, the rough token estimate and the budget
// warning, the request texts and the suggested document name. No store here.

export const ANALYZE_PROMPT =
  'You are analyzing a set of notes (atoms) extracted from a session. Answer the question using only the provided atoms as context. Be direct and concise. Skip filler openers and closing remarks.'

export const EXPORT_PROMPT =
  'You are a technical editor. You receive a series of notes (atoms) and must produce a coherent, well-structured document. Do NOT list the atoms verbatim: synthesize the content into logical sections with titles and paragraphs. Use Markdown: # for the main title, ## for sections, plain text for the body. Do not use lists unless the user instruction asks for one; when it does, write one item per line, each starting with "- " (or "1. " for an ordered list), and never merge several items into a single line. LANGUAGE: write the document in the same language as the notes. The wording of these instructions is irrelevant to that choice — match the notes, never this prompt.'

/** Share of the token budget from which a request is flagged as large. */
export const WARNING_RATIO = 0.8

export type ExportFormat = 'docx' | 'pdf'

export const EXPORT_FILTER_NAMES: Readonly<Record<ExportFormat, string>> = {
  pdf: 'PDF Document',
  docx: 'Word Document',
}

/** Every atom as "[ATOM: title]", a line feed and its body; one empty line between atoms. */
export function sessionContext(atoms: readonly { title: string; body: string }[]): string {
  return atoms.map((a) => `[ATOM: ${a.title}]\n${a.body}`).join('\n\n')
}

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

/** The one message of an analysis request. */
export function analysisContent(context: string, question: string): string {
  return `${context}\n\nDomanda: ${question}`
}

/** The one message of a synthesis request; an instruction of blanks adds nothing. */
export function exportContent(context: string, instruction: string): string {
  const extra = instruction.trim()
  return extra === '' ? context : `${context}\n\nAdditional instruction: ${extra}`
}

/** The suggested file stem: the title with anything but A–Z, a–z, 0–9 turned into "_", lower-cased. */
export function exportStem(title: string | null | undefined): string {
  const stem = (title ?? 'kavri_export').replace(/[^A-Za-z0-9]/g, '_').toLowerCase()
  return stem === '' ? 'kavri_export' : stem
}
