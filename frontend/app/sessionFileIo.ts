// Exporting a session to a ".kavri.json" file and importing one as a new
// session: the dialogs, the file access and the hand-over to the stores and
// the database. The format itself is in sessionFile.ts.
import { v4 as uuidv4 } from 'uuid'
import { open, save } from '../api/dialog'
import { readTextFile, writeTextFile } from '../api/fs'
import { loadAtoms, loadSkiaLinks } from '../data/db'
import type { Atom, Session, SkiaLink } from '../data/records'
import {
  SESSION_FILE_FILTERS,
  decodeFileText,
  defaultSessionFileName,
  readSessionFileText,
  serialiseSessionFile,
  type SessionFileContents,
} from '../data/sessionFile'
import { useSessionsStore } from '../stores/sessions'
import { useSkiaStore } from '../stores/skia'
import { useAtomsStore } from '../stores/atoms'
import type { AtomsStoreContract } from '../stores/atomsContract'
import { deleteStoredSession, keepImportedSession } from './sessionWrites'

/** Asks for a path and writes the session there; does nothing when the dialog is cancelled. */
export async function writeSessionFile(session: Session, atoms: readonly Atom[], links: readonly SkiaLink[]): Promise<void> {
  const text = serialiseSessionFile(session, atoms, links)
  const path = await save({ defaultPath: defaultSessionFileName(session.title), filters: SESSION_FILE_FILTERS })
  if (!path) return
  await writeTextFile(path, text)
}

/** Exports a session of the sessions store, with its atoms and links as last saved. */
export async function exportSession(sessionId: string): Promise<void> {
  const session = useSessionsStore().sessions.find((s) => s.id === sessionId)
  if (!session) return
  const [atoms, links] = await Promise.all([loadAtoms(sessionId), loadSkiaLinks(sessionId)])
  await writeSessionFile(session, atoms, links)
}

/**
 * Asks for a file and reads it as a new session with new ids. Nothing when the
 * dialog is cancelled; a SessionFileError when the file is refused.
 */
export async function readSessionFile(): Promise<SessionFileContents | undefined> {
  const chosen = await open({ filters: SESSION_FILE_FILTERS, multiple: false })
  const path = Array.isArray(chosen) ? chosen[0] : chosen
  if (!path) return undefined
  const text = decodeFileText(await readTextFile(path))
  return readSessionFileText(text, { now: Date.now(), newId: uuidv4 })
}

/**
 * Imports a session file: the new session becomes active with its atoms and
 * links, and is stored whole. Returns false when the dialog was cancelled.
 * When the file is refused nothing changes; when storing fails the session is
 * taken out of memory again, so what is shown matches what is stored. Once
 * stored, the import has succeeded: links that cannot be read back are shown
 * as they were written.
 */
export async function importSession(atomsStore: AtomsStoreContract = useAtomsStore()): Promise<boolean> {
  const contents = await readSessionFile()
  if (!contents) return false
  const sessions = useSessionsStore()
  const skia = useSkiaStore()
  const { session, atoms, skiaLinks } = contents
  const previousActive = sessions.activeSessionId

  sessions.addExistingSession(session)
  atomsStore.addAtoms(atoms)
  atomsStore.resetHistory()

  const ids = new Set(atoms.map((a) => a.id))
  const placed = atomsStore.atoms.filter((a) => ids.has(a.id))
  const toSave = placed.map((a) => {
    const p = atomsStore.positions.get(a.id)
    return p ? { ...a, x: p.x, y: p.y } : { ...a }
  })
  try {
    await keepImportedSession(session, toSave, skiaLinks)
  } catch (e) {
    atomsStore.clearSession(session.id)
    // A link made on its atoms while the import waited goes with them: a later write of every link would store it without its atoms.
    skia.clearSession(session.id)
    sessions.deleteSession(session.id)
    sessions.setActive(previousActive)
    atomsStore.resetHistory()
    // A write of the whole map made while the import waited may have stored it:
    // a failed import leaves nothing, so importing the file again stores it once.
    deleteStoredSession(session.id)
    throw e
  }
  try {
    await skia.loadLinks(session.id, ids)
  } catch (e) {
    // The session is stored with its links: it is imported, and reading them
    // back is not needed to show them.
    console.error('[kavri:io] importSession loadLinks', e)
    skia.showStoredLinks(
      session.id,
      skiaLinks.filter((l) => ids.size === 0 || (ids.has(l.from_id) && ids.has(l.to_id))),
    )
  }
  return true
}
