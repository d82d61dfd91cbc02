// The database layer: the only code of the front-end that talks to the SQL
// facility. It owns the run's one connection, opens it lazily, and offers one
// operation per read or write.
//
// Operations run one at a time, in the order they were started: each waits
// for the previous one to finish before it sends its first statement. A write
// that needs several statements runs inside one transaction, so it lands
// whole or not at all, and no statement of another operation can fall inside
// it (BEGIN/COMMIT go over the same connection as the statements).
import { Database, type SqlConnection, type SqlValue } from '../api/sql'
import { runSchema } from './schema'
import {
  ATOM_COLUMNS,
  atomValues,
  linkValues,
  noteValue,
  rowToAtom,
  rowToLink,
  rowToSession,
  sessionValues,
  type Atom,
  type Session,
  type SkiaLink,
} from './records'
import { GUIDE_SESSIONS, GUIDE_VERSION, SEEDED_SESSION_IDS, guideAtoms, guideLinks } from './guides'

export const DB_PATH = 'sqlite:kavri.db'
export const ATOM_BATCH = 40
export const DELETE_BATCH = 500
export const GUIDE_VERSION_KEY = 'guide_version'

type Opener = () => Promise<SqlConnection>

let opener: Opener = () => Database.load(DB_PATH)
let handle: SqlConnection | null = null
let opening: Promise<SqlConnection> | null = null
let queueTail: Promise<unknown> = Promise.resolve()
/**
 * An operation failed since the atoms were last written whole: the database
 * may then hold other than what the front-end holds in memory.
 */
let unsure = false

/**
 * Replaces how the connection is opened (tests and benchmarks hand in their
 * own) and forgets the current one, as a page reload would.
 */
export function setDatabaseOpener(open: Opener): void {
  opener = open
  handle = null
  opening = null
  queueTail = Promise.resolve()
  unsure = false
}

/**
 * The run's connection. The first call loads the database and runs the schema
 * script; calls made meanwhile share that open. A failed load is forgotten so
 * the next call tries again; a failed schema script is reported to the callers
 * waiting for it, and the connection is used from then on without running the
 * script again.
 */
export function getDb(): Promise<SqlConnection> {
  if (handle) return Promise.resolve(handle)
  if (opening) return opening
  const attempt = (async () => {
    let db: SqlConnection
    try {
      db = await opener()
    } catch (e) {
      opening = null
      throw e
    }
    try {
      await runSchema(db)
    } finally {
      handle = db
      opening = null
    }
    return db
  })()
  opening = attempt
  return attempt
}

function enqueue<T>(work: () => Promise<T>): Promise<T> {
  const run = queueTail.then(work, work)
  queueTail = run.catch(() => undefined)
  return run
}

/**
 * Runs one operation on the connection, after every operation started before
 * it. The connection is asked for when the operation is started, not when its
 * turn comes: every operation started while an open is under way shares that
 * open and its outcome, so a failed open fails all of them, and only an
 * operation started after the failure tries again.
 */
function withDb<T>(work: (db: SqlConnection) => Promise<T>): Promise<T> {
  const connection = getDb()
  // The failure is delivered to the caller through the queued work below.
  connection.catch(() => undefined)
  return enqueue(async () => {
    try {
      return await work(await connection)
    } catch (e) {
      unsure = true
      throw e
    }
  })
}

async function inTransaction<T>(db: SqlConnection, work: () => Promise<T>): Promise<T> {
  await db.execute('BEGIN')
  try {
    const result = await work()
    await db.execute('COMMIT')
    return result
  } catch (e) {
    try {
      await db.execute('ROLLBACK')
    } catch {
      // The failed COMMIT or statement may already have ended the transaction.
    }
    throw e
  }
}

/** Runs one operation whose statements must land together. */
function withTransaction<T>(work: (db: SqlConnection) => Promise<T>): Promise<T> {
  return withDb((db) => inTransaction(db, () => work(db)))
}

function chunks<T>(list: readonly T[], size: number): T[][] {
  const out: T[][] = []
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size))
  return out
}

const placeholders = (from: number, count: number): string =>
  Array.from({ length: count }, (_, i) => `$${from + i}`).join(', ')

// ---- statements ----------------------------------------------------------

export const SAVE_SESSION_SQL = [
  'INSERT INTO sessions (id, title, created_at, updated_at, pinned, token_count, origin, query, url, subtitle, parser_mode)',
  'VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)',
  'ON CONFLICT(id) DO UPDATE SET',
  'title = excluded.title,',
  'created_at = excluded.created_at,',
  'updated_at = excluded.updated_at,',
  'pinned = excluded.pinned,',
  'token_count = excluded.token_count,',
  'origin = excluded.origin,',
  'query = excluded.query,',
  'url = excluded.url,',
  'subtitle = excluded.subtitle,',
  'parser_mode = excluded.parser_mode',
].join('\n')

const INSERT_ATOMS_HEAD = `INSERT OR REPLACE INTO atoms (${ATOM_COLUMNS.join(', ')})`

export function saveAtomsStatement(count: number): string {
  const n = ATOM_COLUMNS.length
  const groups = Array.from({ length: count }, (_, i) => `(${placeholders(i * n + 1, n)})`)
  return `${INSERT_ATOMS_HEAD}\nVALUES ${groups.join(', ')}`
}

const SAVE_LINK_SQL = 'INSERT OR REPLACE INTO skia_links (id, from_id, to_id, session_id, note) VALUES ($1, $2, $3, $4, $5)'

const SEED_SESSION_SQL =
  'INSERT INTO sessions (id, title, created_at, updated_at, pinned, token_count, origin, subtitle, parser_mode)\n' +
  "VALUES ($1, $2, $3, $4, 0, 0, 'internal', $5, 'ai')"

const STORE_VERSION_SQL =
  'INSERT INTO app_meta (key, value) VALUES ($1, $2)\nON CONFLICT(key) DO UPDATE SET value = excluded.value'

// ---- statement sequences, run inside an operation ------------------------

async function sendSaveSession(db: SqlConnection, s: Session): Promise<void> {
  await db.execute(SAVE_SESSION_SQL, sessionValues(s))
}

async function sendSaveAtoms(db: SqlConnection, atoms: readonly Atom[]): Promise<void> {
  for (const batch of chunks(atoms, ATOM_BATCH)) {
    const values: SqlValue[] = []
    for (const a of batch) values.push(...atomValues(a))
    await db.execute(saveAtomsStatement(batch.length), values)
  }
}

async function sendDeleteAtoms(db: SqlConnection, ids: readonly string[]): Promise<void> {
  for (const batch of chunks(ids, DELETE_BATCH)) {
    await db.execute(`DELETE FROM atoms WHERE id IN (${placeholders(1, batch.length)})`, [...batch])
  }
}

async function sendSaveLink(db: SqlConnection, link: SkiaLink): Promise<void> {
  await db.execute(SAVE_LINK_SQL, linkValues(link))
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

// ---- atoms ---------------------------------------------------------------

/** Writes atoms whole, 40 to a statement; several statements land together. */
export async function saveAtoms(atoms: readonly Atom[]): Promise<void> {
  if (atoms.length === 0) return
  const list = [...atoms]
  if (list.length <= ATOM_BATCH) return withDb((db) => sendSaveAtoms(db, list))
  return withTransaction((db) => sendSaveAtoms(db, list))
}

export function saveAtomPosition(id: string, x: number, y: number): Promise<void> {
  return withDb(async (db) => {
    await db.execute('UPDATE atoms SET x = $1, y = $2 WHERE id = $3', [x, y, id])
  })
}

export function saveAtomColor(id: string, color: string | null | undefined): Promise<void> {
  return withDb(async (db) => {
    await db.execute('UPDATE atoms SET color = $1 WHERE id = $2', [color ?? null, id])
  })
}

export function saveAtomRelevant(id: string, relevant: boolean): Promise<void> {
  return withDb(async (db) => {
    await db.execute('UPDATE atoms SET relevant = $1 WHERE id = $2', [relevant ? 1 : 0, id])
  })
}

export function saveAtomCluster(id: string, cluster: boolean): Promise<void> {
  return withDb(async (db) => {
    await db.execute('UPDATE atoms SET cluster = $1 WHERE id = $2', [cluster ? 1 : 0, id])
  })
}

export function markChildrenParsed(id: string): Promise<void> {
  return withDb(async (db) => {
    await db.execute('UPDATE atoms SET children_parsed = 1 WHERE id = $1', [id])
  })
}

export function loadAtoms(sessionId: string): Promise<Atom[]> {
  return withDb(async (db) => {
    const rows = await db.select<Record<string, unknown>>(
      'SELECT * FROM atoms WHERE session_id = $1 ORDER BY timestamp ASC',
      [sessionId],
    )
    return rows.map(rowToAtom)
  })
}

/** Deletes atoms by id, 500 to a statement; several statements land together. */
export async function deleteAtoms(ids: readonly string[]): Promise<void> {
  if (ids.length === 0) return
  const list = [...ids]
  if (list.length <= DELETE_BATCH) return withDb((db) => sendDeleteAtoms(db, list))
  return withTransaction((db) => sendDeleteAtoms(db, list))
}

/**
 * Writes an undo or redo state: deletes the atoms the state does not hold,
 * then writes every atom of the state whole, all in one transaction.
 */
export function writeAtomsState(removedIds: readonly string[], atoms: readonly Atom[]): Promise<void> {
  const removed = [...removedIds]
  const list = [...atoms]
  if (removed.length === 0 && list.length === 0) return Promise.resolve()
  return withTransaction(async (db) => {
    await sendDeleteAtoms(db, removed)
    await sendSaveAtoms(db, list)
  })
}

/**
 * Writes an undo or redo state in one transaction, as writeAtomsState does,
 * but sends only what differs from what the database holds: it deletes the
 * atoms the state does not hold and writes `changed` (the atoms of the state
 * that are new or differ from the ones in the database). When an operation has
 * failed since the atoms were last written whole, the database may hold
 * anything, and every atom of the state (`whole()`, asked for only then) is
 * written, which makes the database hold the state again. Either way it ends
 * as writeAtomsState(removedIds, whole()) leaves it.
 */
export function writeAtomsChanges(
  removedIds: readonly string[],
  changed: readonly Atom[],
  whole: () => readonly Atom[],
): Promise<void> {
  const removed = [...removedIds]
  const some = [...changed]
  return withDb(async (db) => {
    // Decided when its turn comes: a write queued before it may still fail.
    const full = unsure
    const list = full ? [...whole()] : some
    if (removed.length === 0 && list.length === 0) return
    await inTransaction(db, async () => {
      await sendDeleteAtoms(db, removed)
      await sendSaveAtoms(db, list)
    })
    if (full) unsure = false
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
  return withDb(async (db) => {
    await db.execute('DELETE FROM skia_links WHERE id = $1', [id])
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
