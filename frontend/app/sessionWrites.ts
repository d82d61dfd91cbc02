// The one place where the front-end keeps session records in the database. The
// sessions store changes memory only; every flow that wants a change kept calls
// one of these. Writes of the flows' own making are logged when they fail, so
// the flow goes on; only the import of a session file hands its failure back.
import { deleteSession, deleteSkiaLinks, saveSession, writeImportedSession } from '../data/db'
import type { Atom, Session, SkiaLink } from '../data/records'

const SAVE_FAILED = '[kavri:db] saveSession'

/** Writes the session and waits for the write; a failure is logged and the caller goes on. */
export async function keepSession(session: Session): Promise<void> {
  try {
    await saveSession(session)
  } catch (e) {
    console.error(SAVE_FAILED, e)
  }
}

/** Writes the session without waiting for the write; a failure is logged with `failure`. */
export function keepSessionInBackground(session: Session, failure: string = SAVE_FAILED): void {
  saveSession(session).catch((e: unknown) => console.error(failure, e))
}

/** Deletes the stored session (its atoms go with it) and its links, without waiting; failures are logged. */
export function deleteStoredSession(id: string): void {
  deleteSession(id).catch((e: unknown) => console.error('[kavri:db] deleteSession', e))
  deleteSkiaLinks(id).catch((e: unknown) => console.error('[kavri:db] deleteSkiaLinks', e))
}

/** Stores a session read from a file whole: record, atoms and links land together or not at all. */
export function keepImportedSession(session: Session, atoms: readonly Atom[], links: readonly SkiaLink[]): Promise<void> {
  return writeImportedSession(session, atoms, links)
}
