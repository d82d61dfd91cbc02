// The empty canvas's "+ Create a blank atom": a new root atom in the active
// session, or in a new session "New session" when there is none. The card of
// the new atom opens its editor; the undo step comes with that edit.
import { nextTick } from 'vue'
import { useAtomsStore } from '../stores/atoms'
import { useSessionsStore } from '../stores/sessions'

export const BLANK_SESSION_TITLE = 'New session'

export async function createBlankAtom(): Promise<void> {
  const sessions = useSessionsStore()
  const atoms = useAtomsStore()
  if (sessions.activeSessionId === null) {
    sessions.createSession(BLANK_SESSION_TITLE, { origin: 'internal', parserMode: 'manual' })
    atoms.resetHistory()
    await nextTick()
  }
  const session = sessions.activeSession
  if (!session) return
  try {
    // The session's row is written before the atom.
    await atoms.insertRootAtom(session.id)
  } catch (e) {
    console.error('[kavri:db] saveAtoms', e)
  }
}
