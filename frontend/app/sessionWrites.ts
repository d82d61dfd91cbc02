// The one place where the front-end keeps session records in the database. The
// sessions store changes memory only; every flow that wants a change kept calls
// one of these. A session's row goes through the atoms store's writes, which
// write the row as memory holds it when the write's turn comes and, when a
// write fails, write it again with the whole map until it is stored (the user
// is told meanwhile); the failure is also logged here. Only the import of a
// session file hands its failure back.
import { writeImportedSession } from '../data/db'
import type { Atom, Session, SkiaLink } from '../data/records'
import { useAtomsStore } from '../stores/atoms'
import { logFailure } from '../stores/storedWrites'

const SAVE_FAILED = '[kavri:db] saveSession'

/** Writes the session without waiting for the write; a failure is logged with `failure` and retried. */
export function keepSessionInBackground(session: Session, failure: string = SAVE_FAILED): void {
  useAtomsStore().storeSession(session.id).catch(logFailure(failure))
}

/** Deletes the stored session (its atoms go with it) and its links together, without waiting; a failure is logged and retried. */
export function deleteStoredSession(id: string): void {
  useAtomsStore().deleteStoredSession(id).catch(logFailure('[kavri:db] deleteSession'))
}

/** Stores a session read from a file whole: record, atoms and links land together or not at all. */
export function keepImportedSession(session: Session, atoms: readonly Atom[], links: readonly SkiaLink[]): Promise<void> {
  return writeImportedSession(session, atoms, links)
}
