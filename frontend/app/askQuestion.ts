// A question from the input bar: ask the chosen chat model with the session's
// recent history, turn the answer into a root atom with its first-level
// children, and store the session and the atoms.
//
// The session is fixed when the question is sent. When the user has opened
// another session by the time the answer arrives, the atoms are stored in the
// session they were asked for and left out of memory and of the undo history
// of the session on screen (that history could otherwise delete them again);
// opening the asking session loads them from the database.
import { errorText } from '../api/errorText'
import type { Atom } from '../data/records'
import { CHAT_PROMPT } from '../parsing/chatPrompts'
import { parseTextToAtoms } from '../parsing/pipeline'
import { sessionTitleOf } from '../parsing/sessionTitle'
import { firstChars } from '../parsing/textCut'
import { chatProviderFor } from '../providers/chat'
import { useAtomsStore } from '../stores/atoms'
import { logFailure } from '../stores/storedWrites'
import { useParserOptions } from '../stores/parserOptions'
import { useSessionsStore } from '../stores/sessions'
import { useSettingsStore } from '../stores/settings'
import { useUsageStore } from '../stores/usage'

export const NEW_SESSION_TITLE = 'New session'
/** The answer's root is titled, failing a better title in the answer, with the question's first 60 characters. */
const TITLE_HINT_CUT = 60

export interface AskResult {
  sessionId: string
  /** The atoms made from the answer; empty when the question failed. */
  atoms: Atom[]
  /** Resolves once the atoms' write has ended (saved or logged). */
  saved: Promise<void>
  error?: string
}

/**
 * Asks one question. The caller has trimmed it and checked it is not empty;
 * the returned promise resolves when the component may be idle again (the
 * atoms' write and the undo step follow on `saved`).
 */
export async function askQuestion(question: string, includeNoise: boolean): Promise<AskResult> {
  const sessions = useSessionsStore()
  const atomsStore = useAtomsStore()

  // The session takes its title from the question as the parsers title a text.
  const askedTitle = sessionTitleOf(question)
  let session = sessions.activeSession
  if (!session) {
    session = sessions.createSession(askedTitle, { origin: 'internal', query: question, parserMode: 'ai' })
    atomsStore.resetHistory()
  }
  const sessionId = session.id
  const renamed = session.title === NEW_SESSION_TITLE
  if (renamed) sessions.renameSession(sessionId, askedTitle)

  let atoms: Atom[]
  try {
    const history = sessions.getMessages(sessionId)
    sessions.appendMessage(sessionId, { role: 'user', content: question })
    const settings = useSettingsStore()
    const provider = chatProviderFor(String(settings.defaultModel))
    const reply = await provider.send([...history, { role: 'user', content: question }], CHAT_PROMPT, settings)
    const { inputTokens, outputTokens } = reply.usage
    useUsageStore().addChatUsage(inputTokens, outputTokens)
    sessions.appendMessage(sessionId, { role: 'assistant', content: reply.text })
    sessions.updateTokenCount(sessionId, inputTokens + outputTokens)
    sessions.setParserMode(sessionId, 'ai')
    atoms = await parseTextToAtoms(reply.text, sessionId, firstChars(question, TITLE_HINT_CUT), includeNoise, 'ai', useParserOptions())
  } catch (err) {
    const message = errorText(err)
    // Nothing of a failed question is stored, its title neither: the session
    // shows its title from before, unless it was renamed meanwhile. A write of
    // the whole map may have stored the question's title meanwhile, so the
    // title from before is written again.
    if (renamed && sessions.sessions.find((s) => s.id === sessionId)?.title === askedTitle) {
      sessions.renameSession(sessionId, NEW_SESSION_TITLE)
      atomsStore.storeSession(sessionId).catch(logFailure('[kavri:db] saveSession'))
    }
    atomsStore.addErrorAtom(sessionId, err)
    return { sessionId, atoms: [], saved: Promise.resolve(), error: message }
  }

  const record = sessions.sessions.find((s) => s.id === sessionId)
  if (!record) {
    // Deleted while the answer was on its way: nothing to store it in.
    return { sessionId, atoms: [], saved: Promise.resolve() }
  }
  const onScreen = sessions.activeSessionId === sessionId
  if (onScreen) atomsStore.addAtoms(atoms)
  const root = atoms.find((a) => a.parent_id === null)
  if (root) sessions.setSubtitle(sessionId, root.title)
  if (onScreen && root) atomsStore.revealAtom(root.id)

  // Started before anything else can run: the session's row, then the atoms as
  // memory holds them when the write's turn comes (an edit or an undo made
  // before then is what lands).
  const saved = atomsStore.saveAddedAtoms(atoms, sessionId)
  return { sessionId, atoms, saved }
}
