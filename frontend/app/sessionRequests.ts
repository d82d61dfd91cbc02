// The requests of the analysis and export dialogs: a question about a whole
// session, a synthesis written as Markdown, and saving that document as PDF
// or DOCX where the user chooses.
import { invoke } from '../api/core'
import { save } from '../api/dialog'
import { ANALYZE_PROMPT, analysisContent, EXPORT_PROMPT, exportContent } from '../parsing/chatPrompts'
import { chatProviderFor } from '../providers/chat'
import { useSettingsStore } from '../stores/settings'
import { useUsageStore } from '../stores/usage'

/** Sends one user message with the system prompt to the active chat provider; counts the tokens. */
export async function askActiveModel(content: string, system: string): Promise<string> {
  const settings = useSettingsStore()
  const provider = chatProviderFor(String(settings.defaultModel))
  const reply = await provider.send([{ role: 'user', content }], system, settings)
  useUsageStore().addChatUsage(reply.usage.inputTokens, reply.usage.outputTokens)
  return reply.text
}

/** Asks the active chat model a question about a session's atoms (given as one context text). */
export function askAboutSession(context: string, question: string): Promise<string> {
  return askActiveModel(analysisContent(context, question), ANALYZE_PROMPT)
}

/** Has the active chat model write a session's atoms up as one Markdown document. */
export function synthesiseSession(context: string, instruction: string): Promise<string> {
  return askActiveModel(exportContent(context, instruction), EXPORT_PROMPT)
}

export type ExportFormat = 'docx' | 'pdf'

export const EXPORT_FILTER_NAMES: Readonly<Record<ExportFormat, string>> = {
  pdf: 'PDF Document',
  docx: 'Word Document',
}

/** The suggested file stem: the title with anything but A–Z, a–z, 0–9 turned into "_", lower-cased. */
export function exportStem(title: string | null | undefined): string {
  const stem = (title ?? 'kavri_export').replace(/[^A-Za-z0-9]/g, '_').toLowerCase()
  return stem === '' ? 'kavri_export' : stem
}

/**
 * Asks where to save the document and has the native side render it there.
 * False when the user cancelled the dialog; a rejected command throws its text.
 */
export async function saveDocument(markdown: string, format: ExportFormat, title: string | null | undefined): Promise<boolean> {
  const path = await save({
    defaultPath: `${exportStem(title)}.${format}`,
    filters: [{ name: EXPORT_FILTER_NAMES[format], extensions: [format] }],
  })
  if (!path) return false
  await invoke(format === 'pdf' ? 'export_pdf' : 'export_docx', { markdown, path })
  return true
}

