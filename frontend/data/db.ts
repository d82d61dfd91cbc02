// The database layer: the only code of the front-end that talks to the SQL
// facility, one operation per read or write. The run's one connection and the
// order in which operations run are in connection.ts, the operations on atoms
// in atomWrites.ts; this module holds those on sessions, links, imported
// sessions and the guides, and is where every caller finds them all.
import type { SqlConnection } from '../api/sql'
import { inTransaction, placeholders, withDb, withTransaction } from './connection'
import { sendSaveAtoms } from './atomWrites'
import { linkValues, noteValue, rowToLink, rowToSession, type Atom, type Session, type SkiaLink } from './records'
import { SAVE_SESSION_SQL, sendSaveSession } from './sessionRows'
import { GUIDE_SESSIONS, GUIDE_VERSION, SEEDED_SESSION_IDS, guideAtoms, guideLinks } from './guides'

export { DB_PATH, connectionEpoch, getDb, operationsEnded, setDatabaseOpener, watchBusy } from './connection'
export {
  ATOM_BATCH,
  DELETE_BATCH,
  deleteAtoms,
  loadAtoms,
  markChildrenParsed,
  saveAtomCluster,
  saveAtomColor,
  saveAtomPosition,
  saveAtomRelevant,
  saveAtoms,
  saveAtomsStatement,
  saveExpansion,
  saveSessionAtoms,
  sessionHasStoredAtoms,
  deleteSessionWhole,
  type SessionAtoms,
  type AtomsAtTurn,
  writeAtomsChanges,
  writeAtomsState,
  writeAtomsWhole,
  type WholeAtoms,
  type PlaceRow,
} from './atomWrites'

export const GUIDE_VERSION_KEY = 'guide_version'

// ---- statements ----------------------------------------------------------

export { SAVE_SESSION_SQL }

const SAVE_LINK_SQL = 'INSERT OR REPLACE INTO skia_links (id, from_id, to_id, session_id, note) VALUES ($1, $2, $3, $4, $5)'

const SEED_SESSION_SQL =
  'INSERT INTO sessions (id, title, created_at, updated_at, pinned, token_count, origin, subtitle, parser_mode)\n' +
  "VALUES ($1, $2, $3, $4, 0, 0, 'internal', $5, 'ai')"

const STORE_VERSION_SQL =
  'INSERT INTO app_meta (key, value) VALUES ($1, $2)\nON CONFLICT(key) DO UPDATE SET value = excluded.value'

// ---- statement sequences, run inside an operation ------------------------

async function sendSaveLink(db: SqlConnection, link: SkiaLink): Promise<void> {
  await db.execute(SAVE_LINK_SQL, linkValues(link))
}

async function sendDeleteLink(db: SqlConnection, id: string): Promise<void> {
  await db.execute('DELETE FROM skia_links WHERE id = $1', [id])
}

// ---- sessions ------------------------------------------------------------

/** Inserts the session or updates its row in place (never delete + insert: that would cascade to its atoms). */
export function saveSession(session: Session): Promise<void> {
  return withDb((db) => sendSaveSession(db, session))
}

export function loadSessions(): Promise<Session[]> {
  return withDb(async (db) => {
    const rows = await db.select<Record<string, unknown>>('SELECT * FROM sessions ORDER BY pinned DESC, updated_at DESC')
    return rows.map(rowToSession)
  })
}

export function deleteSession(id: string): Promise<void> {
  return withDb(async (db) => {
    await db.execute('DELETE FROM sessions WHERE id = $1', [id])
  })
}

// ---- links ---------------------------------------------------------------

export function loadSkiaLinks(sessionId: string): Promise<SkiaLink[]> {
  return withDb(async (db) => {
    const rows = await db.select<Record<string, unknown>>('SELECT * FROM skia_links WHERE session_id = $1', [sessionId])
    return rows.map(rowToLink)
  })
}

export function saveSkiaLink(link: SkiaLink): Promise<void> {
  return withDb((db) => sendSaveLink(db, link))
}

/** An empty note is stored as NULL. */
export function updateSkiaLinkNote(id: string, note: string | null | undefined): Promise<void> {
  return withDb(async (db) => {
    await db.execute('UPDATE skia_links SET note = $1 WHERE id = $2', [noteValue(note), id])
  })
}

export function deleteSkiaLink(id: string): Promise<void> {
  return withDb((db) => sendDeleteLink(db, id))
}

/** What a write of every link in memory sends: the links to delete and every link to write. */
export interface WholeLinks {
  removed: readonly string[]
  links: readonly SkiaLink[]
}

/**
 * Deletes links and writes links whole in one transaction, with what
 * `whole()` gives when the operation's turn comes: after a failed link write,
 * this brings the database back to the links in memory.
 */
export function writeLinksWhole(whole: () => WholeLinks): Promise<void> {
  return withDb(async (db) => {
    const { removed, links } = whole()
    if (removed.length === 0 && links.length === 0) return
    await inTransaction(db, async () => {
      for (const id of removed) await sendDeleteLink(db, id)
      for (const link of links) await sendSaveLink(db, link)
    })
  })
}

export function deleteSkiaLinks(sessionId: string): Promise<void> {
  return withDb(async (db) => {
    await db.execute('DELETE FROM skia_links WHERE session_id = $1', [sessionId])
  })
}

// ---- imported sessions ---------------------------------------------------

/** Stores an imported session with its atoms and links, all or nothing. */
export function writeImportedSession(session: Session, atoms: readonly Atom[], links: readonly SkiaLink[]): Promise<void> {
  const atomList = [...atoms]
  const linkList = [...links]
  return withTransaction(async (db) => {
    await sendSaveSession(db, session)
    await sendSaveAtoms(db, atomList)
    for (const link of linkList) await sendSaveLink(db, link)
  })
}

// ---- guide sessions ------------------------------------------------------

async function readGuideVersion(db: SqlConnection): Promise<number> {
  const rows = await db.select<{ value: unknown }>('SELECT value FROM app_meta WHERE key = $1', [GUIDE_VERSION_KEY])
  if (rows.length === 0) return 0
  const raw = rows[0].value
  const version = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : NaN
  return Number.isNaN(version) ? 0 : version
}

/**
 * Seeds the guide sessions when the stored guide version is below the
 * current one: removes the old guides and the retired demo session, writes the
 * six guides afresh and stores the version, in one transaction. Returns true
 * when it seeded.
 */
export function seedGuides(): Promise<boolean> {
  return withDb(async (db) => {
    if ((await readGuideVersion(db)) >= GUIDE_VERSION) return false
    await inTransaction(db, async () => {
      const ids = placeholders(1, SEEDED_SESSION_IDS.length)
      await db.execute(`DELETE FROM skia_links WHERE session_id IN (${ids})`, SEEDED_SESSION_IDS)
      await db.execute(`DELETE FROM atoms WHERE session_id IN (${ids})`, SEEDED_SESSION_IDS)
      await db.execute(`DELETE FROM sessions WHERE id IN (${ids})`, SEEDED_SESSION_IDS)
      const now = Date.now()
      for (let i = 0; i < GUIDE_SESSIONS.length; i++) {
        const guide = GUIDE_SESSIONS[i]
        await db.execute(SEED_SESSION_SQL, [guide.id, guide.title, now, now - i, guide.subtitle])
        await sendSaveAtoms(db, guideAtoms(guide, now))
        for (const link of guideLinks(guide)) await sendSaveLink(db, link)
      }
      await db.execute(STORE_VERSION_SQL, [GUIDE_VERSION_KEY, String(GUIDE_VERSION)])
    })
    return true
  })
}

/** Forgets the seeded guide version, so the next start seeds the guides again. */
export function resetGuideVersion(): Promise<void> {
  return withDb(async (db) => {
    await db.execute('DELETE FROM app_meta WHERE key = $1', [GUIDE_VERSION_KEY])
  })
}
