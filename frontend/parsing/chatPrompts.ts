// What the chat model is sent besides the user's own words: the system prompts
// of the input bar and of the analysis and export dialogs, and the one message in
// which those dialogs send a whole session.

/** The input bar's questions. */
export const CHAT_PROMPT =
  'You are a helpful assistant. Be direct and informative. Structure your response with ## for main sections and - for bullet points when listing items. Keep section titles under 60 characters. Skip filler openers and closing remarks.'

/** A question about a whole session (the analysis dialog). */
export const ANALYZE_PROMPT =
  'You are analyzing a set of notes (atoms) extracted from a session. Answer the question using only the provided atoms as context. Be direct and concise. Skip filler openers and closing remarks.'

/** A whole session written up as one Markdown document (the export dialog). */
export const EXPORT_PROMPT =
  'You are a technical editor. You receive a series of notes (atoms) and must produce a coherent, well-structured document. Do NOT list the atoms verbatim: synthesize the content into logical sections with titles and paragraphs. Use Markdown: # for the main title, ## for sections, plain text for the body. Do not use lists unless the user instruction asks for one; when it does, write one item per line, each starting with "- " (or "1. " for an ordered list), and never merge several items into a single line. LANGUAGE: write the document in the same language as the notes. The wording of these instructions is irrelevant to that choice — match the notes, never this prompt.'

/** Every atom as "[ATOM: title]", a line feed and its body; one empty line between atoms. */
export function sessionContext(atoms: readonly { title: string; body: string }[]): string {
  return atoms.map((a) => `[ATOM: ${a.title}]\n${a.body}`).join('\n\n')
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
