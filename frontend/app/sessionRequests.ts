// The requests of the analysis and export dialogs: a question about a whole
// session, a synthesis written as Markdown, and saving that document as PDF
// or DOCX where the user chooses.
import { invoke } from '../api/core'
import { save } from '../api/dialog'
import { EXPORT_FILTER_NAMES, type ExportFormat, exportStem } from '../components/panels/digest'
import { v4 as uuidv4 } from 'uuid'
import { saveAtoms } from '../data/db'
import type { Atom } from '../data/records'
import { useAtomsStore } from '../stores/atoms'
import { positionEntry } from '../stores/atomsContract'
import { useHistoryStore } from '../stores/history'
import { useSessionsStore } from '../stores/sessions'
import { useUsageStore } from '../stores/usage'
import { chatProviderFor } from './askQuestion'

/** Sends one user message with the system prompt to the active chat provider; counts the tokens. */
export async function askActiveModel(content: string, system: string): Promise<string> {
  const provider = chatProviderFor(String(useSessionsStore().activeModel))
  const reply = await provider.send([{ role: 'user', content }], system)
  useUsageStore().addChatUsage(reply.usage.inputTokens, reply.usage.outputTokens)
  return reply.text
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

/**
 * Keeps an analysis answer as a new root atom of the session: title cut to
 * 60 characters, written and then recorded as one undo step.
 */
export async function keepAsIndependentAtom(sessionId: string, title: string, body: string): Promise<void> {
  const atoms = useAtomsStore()
  const atom: Atom = {
    id: uuidv4(),
    title: title.slice(0, 60),
    body,
    parent_id: null,
    session_id: sessionId,
    timestamp: Date.now(),
    noise: false,
    depth: 0,
    raw_content: '',
    children_parsed: true,
    cluster: false,
    relevant: false,
  }
  atoms.addAtoms([atom])
  const p = positionEntry(atoms.positions, atom.id)
  await saveAtoms([p ? { ...atom, x: p.x, y: p.y } : atom])
  useHistoryStore().push(atoms.atoms, atoms.positions)
}
