// What the sessions panel does to a session: open it (its atoms and links
// taken afresh from the database), rename, pin, delete. Memory changes come
// first; the writes of rename, pin and delete are not waited for and their
// failures are logged.
import { loadAtoms } from '../data/db'
import { useAtomsStore } from '../stores/atoms'
import { useSessionsStore } from '../stores/sessions'
import { useSkiaStore } from '../stores/skia'
import { deleteStoredSession, keepSessionInBackground } from './sessionWrites'

function keepLater(id: string): void {
  const record = useSessionsStore().sessions.find((s) => s.id === id)
  if (record) keepSessionInBackground(record)
}

/**
 * Makes the session active and loads its atoms and links; the undo history
 * begins again with them. What changed in memory while they were being read
 * stays as memory has it. False when the load failed: the session stays
 * active with whatever of it was in memory, and the history begins again with
 * that (the one kept so far is another session's).
 */
export async function openSession(id: string): Promise<boolean> {
  const sessions = useSessionsStore()
  const atoms = useAtomsStore()
  const skia = useSkiaStore()
  sessions.setActive(id)
  const exists = () => sessions.sessions.some((s) => s.id === id)
  try {
    const mark = atoms.markLoad()
    const loaded = await loadAtoms(id)
    // Deleted while its atoms were being read: nothing of it comes back.
    if (!exists()) return false
    atoms.reloadSession(id, loaded, mark)
    // An answer or page that arrived for it while it was not on screen and is not stored yet.
    atoms.addUnstoredAtoms(id)
    atoms.resetHistory()
    skia.clearSession(id)
    await skia.loadLinks(id, new Set(atoms.atoms.filter((a) => a.session_id === id && !a.error).map((a) => a.id)))
    if (exists()) return true
    skia.clearSession(id)
    return false
  } catch (err) {
    console.error('[kavri:db] loadAtoms', err)
    if (sessions.activeSessionId === id) atoms.resetHistory()
    return false
  }
}

/** Renames to the trimmed text unless it is empty; true when the title changed. */
export function renameSessionAndSave(id: string, text: string): boolean {
  const title = text.trim()
  if (title === '') return false
  useSessionsStore().renameSession(id, title)
  keepLater(id)
  return true
}

export function togglePinAndSave(id: string): void {
  useSessionsStore().togglePin(id)
  keepLater(id)
}

/** Deletes the session, its atoms and its links, at once and without asking. */
export function deleteSessionEverywhere(id: string): void {
  const atoms = useAtomsStore()
  atoms.clearSession(id)
  useSkiaStore().clearSession(id)
  useSessionsStore().deleteSession(id)
  atoms.resetHistory()
  deleteStoredSession(id)
}
