// The header's session actions: a new empty session, undo and redo.
import { useHistoryStore } from '../stores/history'
import { useSessionsStore } from '../stores/sessions'
import { useAppAtoms } from './atomsPort'
import { keepSessionInBackground } from './sessionWrites'

/** Creates an empty session, makes it active and stores it in the background. */
export function newSession(): void {
  const sessions = useSessionsStore()
  const atoms = useAppAtoms()
  const session = sessions.createSession('New session', { origin: 'internal', parserMode: 'ai' })
  atoms.setActive(null)
  atoms.resetHistory()
  keepSessionInBackground(session, '[kavri:db] newSession')
}

async function travel(step: -1 | 1, failure: string): Promise<void> {
  // The history kept is another session's while the one on screen is still being opened.
  if (!useAppAtoms().historyShown()) return
  const snapshot = useHistoryStore().travel(step)
  if (!snapshot) return
  try {
    await useAppAtoms().applySnapshot(snapshot)
  } catch (e) {
    console.error(failure, e)
  }
}

/** One step back in the map's history; nothing when there is none. */
export function undo(): Promise<void> {
  return travel(-1, '[undo] applySnapshot failed:')
}

/** One step forward in the map's history; nothing when there is none. */
export function redo(): Promise<void> {
  return travel(1, '[redo] applySnapshot failed:')
}
