// Turning a page captured by the browser extension into a session of its own.
//
// Each import works on the session it chose at its start, whatever the user
// opens meanwhile: its atoms, title and subtitle go to that session only, and
// the map on screen is touched only while that session is still the open one.
// A session whose import is still running is never chosen again by a later
// import, so pages chosen one after the other never share a session.
import type { ExtractPayload } from '../api/extract'
import { sessionHasStoredAtoms } from '../data/db'
import { parseTextToAtoms } from '../parsing/pipeline'
import { firstChars } from '../parsing/textCut'
import { usePageImportStore, type ImportMode } from '../stores/pageImport'
import { useParserOptions } from '../stores/parserOptions'
import { useSessionsStore } from '../stores/sessions'
import { useAppAtoms } from './atomsPort'

export const DEFAULT_PAGE_TITLE = 'Extracted page'
const TITLE_LENGTH = 50

/** The session title of a page: its title cut to 50 characters, or "Extracted page" without one. */
export function pageSessionTitle(page: ExtractPayload): string {
  return typeof page.source_title === 'string' ? firstChars(page.source_title, TITLE_LENGTH) : DEFAULT_PAGE_TITLE
}

/** The title hint of the first parse: the whole page title, else the session title. */
export function pageTitleHint(page: ExtractPayload): string {
  return typeof page.source_title === 'string' ? page.source_title : pageSessionTitle(page)
}

/** The import dialog's mode buttons: the pending page is imported with the dialog's noise choice. */
export async function chooseImportMode(mode: ImportMode): Promise<void> {
  const choice = usePageImportStore().choose(mode)
  if (!choice) return
  await importPage(choice.page, mode, choice.noise)
}

/**
 * Imports one page: into the active session when it is empty, in memory and
 * in the database (and not the target of another import), else into a new
 * session of origin "extension".
 * Resolves with the session's id once the session is stored and the atoms'
 * write has started.
 */
export async function importPage(page: ExtractPayload, mode: ImportMode, noise: boolean): Promise<string> {
  const sessions = useSessionsStore()
  const atoms = useAppAtoms()
  const run = usePageImportStore()
  const title = pageSessionTitle(page)
  const url = typeof page.source_url === 'string' ? page.source_url : null

  const emptyInMemory = (id: string | null): id is string =>
    id !== null && !run.isImporting(id) && !atoms.atoms.some((a) => a.session_id === id)
  const candidate = sessions.activeSessionId
  // A session made active without being opened (the next one after the active
  // one was deleted) shows none of its atoms: the database says whether it has any.
  let reuse = false
  if (emptyInMemory(candidate)) {
    const stored = await sessionHasStoredAtoms(candidate).catch((e: unknown) => {
      console.error('[kavri:db] loadAtoms', e)
      return true
    })
    reuse = !stored && sessions.activeSessionId === candidate && emptyInMemory(candidate)
  }
  const active = reuse ? sessions.activeSession : null
  let sessionId: string
  if (active !== null) {
    sessionId = active.id
    sessions.renameSession(sessionId, title)
    sessions.setOrigin(sessionId, 'extension', url)
    sessions.setParserMode(sessionId, mode)
  } else {
    sessionId = sessions.createSession(title, { origin: 'extension', url, parserMode: mode }).id
    atoms.resetHistory()
  }

  run.beginImport(sessionId)
  atoms.setActive(null)
  try {
    // A split that failed (no key, no connection) shows as no structure; the card says why.
    let failure: string | null = null
    const options = { ...useParserOptions(), onFailure: (message: string) => (failure = message) }
    const parsed = await parseTextToAtoms(page.html, sessionId, pageTitleHint(page), noise, mode, options)
    const session = sessions.sessions.find((s) => s.id === sessionId)
    // Deleted while the page was being parsed: nothing is stored for it.
    if (!session) return sessionId
    const onScreen = sessions.activeSessionId === sessionId
    // The atoms go on the map only while their session is open; otherwise they
    // are loaded from the database when the session is opened.
    if (onScreen) atoms.addAtoms(parsed)
    const root = parsed.find((a) => a.parent_id === null)
    if (onScreen && root?.unstructured && failure !== null) atoms.markParseFailed(root.id, failure)
    if (root) sessions.setSubtitle(sessionId, root.title)
    // The session's row, then the atoms as memory holds them when the write's
    // turn comes; once written, the page is one undo step of its own session.
    void atoms.saveAddedAtoms(parsed, sessionId)
    return sessionId
  } finally {
    run.endImport(sessionId)
  }
}
