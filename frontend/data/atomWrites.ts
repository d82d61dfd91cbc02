// The database operations on atoms: whole-atom writes in batches, the writes
// of one field, loading a session's atoms, deletion, and the writes of an undo
// or redo state. Each runs as one operation in the order of the connection
// (connection.ts); several statements land together in one transaction.
import type { SqlConnection, SqlValue } from '../api/sql'
import {
  chunks,
  failedSinceWholeWrite,
  inTransaction,
  placeholders,
  withDb,
  withTransaction,
  wroteWhole,
} from './connection'
import { ATOM_COLUMNS, atomValues, rowToAtom, type Atom, type Session } from './records'
import { sendDeleteSession, sendSaveSession } from './sessionRows'

export const ATOM_BATCH = 40
export const DELETE_BATCH = 500

const INSERT_ATOMS_HEAD = `INSERT OR REPLACE INTO atoms (${ATOM_COLUMNS.join(', ')})`

export function saveAtomsStatement(count: number): string {
  const n = ATOM_COLUMNS.length
  const groups = Array.from({ length: count }, (_, i) => `(${placeholders(i * n + 1, n)})`)
  return `${INSERT_ATOMS_HEAD}\nVALUES ${groups.join(', ')}`
}

/**
 * Sends whole-atom writes, 40 atoms to a statement, inside an operation. The
 * statements go out one after the other and their answers are awaited together:
 * the host runs them in the order sent, and it no longer waits for the page
 * between two of them (on a book-sized page that halves the time to stored).
 * Several statements are only ever sent inside a transaction, so a statement
 * that fails still leaves nothing of the write.
 */
export async function sendSaveAtoms(db: SqlConnection, atoms: readonly Atom[]): Promise<void> {
  const sent: Promise<unknown>[] = []
  for (const batch of chunks(atoms, ATOM_BATCH)) {
    const values: SqlValue[] = []
    for (const a of batch) values.push(...atomValues(a))
    sent.push(db.execute(saveAtomsStatement(batch.length), values))
  }
  await Promise.all(sent)
}

async function sendDeleteAtoms(db: SqlConnection, ids: readonly string[]): Promise<void> {
  for (const batch of chunks(ids, DELETE_BATCH)) {
    await db.execute(`DELETE FROM atoms WHERE id IN (${placeholders(1, batch.length)})`, [...batch])
  }
}

/**
 * What an atom write sends, decided when its turn comes from the atoms it was
 * started with: the atoms still to write (none of a session deleted
 * meanwhile), and the rows of their sessions that may not be stored yet (the
 * write that stores one failed, or has not ended), written before the atoms
 * in the same transaction, so no atom fails on its session's key.
 */
export type AtomsAtTurn = (atoms: readonly Atom[]) => { atoms: readonly Atom[]; sessions: readonly Session[] }

/** Sends the session rows, then runs `send`: in one transaction when rows are sent or `single` is false. */
async function withSessionRows(db: SqlConnection, rows: readonly Session[], single: boolean, send: () => Promise<void>): Promise<void> {
  if (rows.length === 0 && single) return send()
  return inTransaction(db, async () => {
    for (const s of rows) await sendSaveSession(db, s)
    await send()
  })
}

const asGiven: AtomsAtTurn = (atoms) => ({ atoms, sessions: [] })

/** Writes atoms whole, 40 to a statement, as `atTurn` decides at the write's turn; several statements land together. */
export async function saveAtoms(atoms: readonly Atom[], atTurn: AtomsAtTurn = asGiven): Promise<void> {
  if (atoms.length === 0) return
  const given = [...atoms]
  return withDb(async (db) => {
    const { atoms: list, sessions } = atTurn(given)
    if (list.length === 0) return
    return withSessionRows(db, sessions, list.length <= ATOM_BATCH, () => sendSaveAtoms(db, list))
  })
}

/** A stored atom whose row differs from what memory holds only in its place. */
export interface PlaceRow {
  id: string
  x: number | null
  y: number | null
}

/** Places written together in one statement at most. */
export const PLACE_BATCH = 300

/** One statement that sets the places of these stored atoms: x and y of their rows, nothing else. */
export function savePlacesStatement(count: number): string {
  const rows = Array.from({ length: count }, (_, i) => `(${placeholders(3 * i + 1, 3)})`)
  return `UPDATE atoms SET x = v.column2, y = v.column3 FROM (VALUES ${rows.join(', ')}) AS v WHERE atoms.id = v.column1`
}

async function sendSavePlaces(db: SqlConnection, places: readonly PlaceRow[]): Promise<void> {
  const sent: Promise<unknown>[] = []
  for (const batch of chunks(places, PLACE_BATCH)) {
    const values: SqlValue[] = []
    for (const p of batch) values.push(p.id, p.x, p.y)
    sent.push(db.execute(savePlacesStatement(batch.length), values))
  }
  await Promise.all(sent)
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

async function sendMarkChildrenParsed(db: SqlConnection, id: string): Promise<void> {
  await db.execute('UPDATE atoms SET children_parsed = 1 WHERE id = $1', [id])
}

export function markChildrenParsed(id: string): Promise<void> {
  return withDb((db) => sendMarkChildrenParsed(db, id))
}

/**
 * Writes the atoms an expansion found whole and marks the expanded atom's
 * children as parsed, in one operation: both land or neither does, and no
 * other write falls between them.
 */
export function saveExpansion(children: readonly Atom[], expandedId: string, atTurn: AtomsAtTurn = asGiven): Promise<void> {
  const given = [...children]
  if (given.length === 0) return markChildrenParsed(expandedId)
  return withDb((db) => {
    const { atoms: list, sessions } = atTurn(given)
    return withSessionRows(db, sessions, list.length === 0, async () => {
      await sendSaveAtoms(db, list)
      await sendMarkChildrenParsed(db, expandedId)
    })
  })
}

/** Whether the database holds an atom of the session (after every write started before the read). */
export function sessionHasStoredAtoms(sessionId: string): Promise<boolean> {
  return withDb(async (db) => {
    const rows = await db.select<Record<string, unknown>>('SELECT 1 AS one FROM atoms WHERE session_id = $1 LIMIT 1', [sessionId])
    return rows.length > 0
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

/** What a write of a whole state sends: the atoms to delete and every atom to write. */
export interface WholeAtoms {
  removed: readonly string[]
  atoms: readonly Atom[]
  /** Rows of the sessions the atoms belong to, written before the atoms, so an atom never waits for its session's own write. */
  sessions?: readonly Session[]
  /** Sessions taken out of memory whose deletion may not have reached the database: deleted again, with their links. */
  removedSessions?: readonly string[]
}

async function sendState(db: SqlConnection, state: WholeAtoms & { places?: readonly PlaceRow[] }): Promise<void> {
  const sessions = state.sessions ?? []
  const removedSessions = state.removedSessions ?? []
  const places = state.places ?? []
  if (state.removed.length === 0 && state.atoms.length === 0 && sessions.length === 0 && removedSessions.length === 0) {
    if (places.length === 0) return
    // Only places: one statement needs no transaction of its own.
    if (places.length <= PLACE_BATCH) return sendSavePlaces(db, places)
  }
  await inTransaction(db, async () => {
    for (const id of removedSessions) await sendDeleteSession(db, id)
    for (const s of sessions) await sendSaveSession(db, s)
    await sendDeleteAtoms(db, state.removed)
    await sendSaveAtoms(db, state.atoms)
    await sendSavePlaces(db, places)
  })
}

/** New atoms of one session with that session's row, as asked for when the write's turn comes. */
export interface SessionAtoms {
  /** The session's row as memory holds it; null when the session is gone (nothing is then written). */
  session: Session | null
  atoms: readonly Atom[]
}

/**
 * Writes a session's row and then atoms of it, with what `at()` gives when
 * the operation's turn comes (so what lands is what memory holds then), in
 * one transaction when that takes more than one statement.
 */
export function saveSessionAtoms(at: () => SessionAtoms): Promise<void> {
  return withDb(async (db) => {
    const { session, atoms } = at()
    if (!session) return
    const list = [...atoms]
    const send = async () => {
      await sendSaveSession(db, session)
      await sendSaveAtoms(db, list)
    }
    if (list.length === 0) return send()
    return inTransaction(db, send)
  })
}

/** Deletes a session's row (its atoms go with it) and its links, in one transaction. */
export function deleteSessionWhole(id: string): Promise<void> {
  return withTransaction((db) => sendDeleteSession(db, id))
}

/**
 * Writes a state whole: deletes the atoms the state does not hold, then writes
 * every atom of the state, all in one transaction. Undo and redo go through
 * writeAtomsChanges, which ends as this does; this is what its tests and the
 * data benchmark compare it with.
 */
export function writeAtomsState(removedIds: readonly string[], atoms: readonly Atom[]): Promise<void> {
  const state = { removed: [...removedIds], atoms: [...atoms] }
  if (state.removed.length === 0 && state.atoms.length === 0) return Promise.resolve()
  return withDb((db) => sendState(db, state))
}

/** Writes the whole map: afterwards the database holds what memory holds. */
async function sendWhole(db: SqlConnection, state: WholeAtoms): Promise<void> {
  await sendState(db, state)
  wroteWhole()
}

/**
 * Writes an undo or redo state in one transaction, as writeAtomsState does,
 * but sends only what differs from what the database holds: it deletes the
 * atoms the state does not hold, writes `changed` (the atoms of the state
 * that are new or differ from the ones in the database, as `atTurn` decides
 * at the write's turn) whole, and of `moved` (stored atoms that differ only
 * in their place) only x and y: a card moved back costs its place, not its
 * text, which for a page's root is the whole page. When an operation has
 * failed since the atoms were last written whole, the database may hold
 * anything, and the whole map (`whole()`, asked for only then: every atom in
 * memory, and every atom taken off the map whose deletion may not have
 * reached the database) is written instead, which makes the database hold the
 * state again.
 */
export function writeAtomsChanges(
  removedIds: readonly string[],
  changed: readonly Atom[],
  whole: () => WholeAtoms,
  atTurn: AtomsAtTurn = asGiven,
  moved: readonly PlaceRow[] = [],
): Promise<void> {
  const removed = [...removedIds]
  const some = [...changed]
  const places = [...moved]
  return withDb(async (db) => {
    // Decided when its turn comes: a write queued before it may still fail.
    if (failedSinceWholeWrite()) {
      const state = whole()
      return sendWhole(db, { ...state, removed: [...new Set([...removed, ...state.removed])] })
    }
    const { atoms, sessions } = atTurn(some)
    await sendState(db, { removed, atoms, sessions, places })
  })
}

/**
 * Writes the whole map in one transaction, as memory holds it when the
 * operation's turn comes (`whole()` is asked for then): after a failed write,
 * this brings the database back to what is on screen.
 */
export function writeAtomsWhole(whole: () => WholeAtoms): Promise<void> {
  return withDb((db) => sendWhole(db, whole()))
}
