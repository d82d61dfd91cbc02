// The run's one connection to the SQL facility and the order of the database
// operations: the connection is opened lazily, and operations run one at a
// time, in the order they were started: each waits for the previous one to
// finish before it sends its first statement. A write that needs several
// statements runs inside one transaction, so it lands whole or not at all, and
// no statement of another operation can fall inside it (BEGIN/COMMIT go over
// the same connection as the statements).
import { Database, type SqlConnection } from '../api/sql'
import { runSchema } from './schema'

export const DB_PATH = 'sqlite:kavri.db'

type Opener = () => Promise<SqlConnection>

let opener: Opener = () => Database.load(DB_PATH)
let handle: SqlConnection | null = null
let opening: Promise<SqlConnection> | null = null
let queueTail: Promise<unknown> = Promise.resolve()
/** Operations started and not yet ended, counted for the page's busy mark. */
let unfinished = 0
/** Changes with every new opener, so operations of the connection before do not count down the new one's. */
let generation = 0
const busyWatchers = new Set<(busy: boolean) => void>()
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
  generation++
  if (unfinished > 0) {
    unfinished = 0
    for (const w of busyWatchers) w(false)
  }
}

/**
 * Calls `watcher` with true when an operation starts while none is under way,
 * and with false when the last one under way ends. Returns the function that
 * stops the calls.
 */
export function watchBusy(watcher: (busy: boolean) => void): () => void {
  busyWatchers.add(watcher)
  return () => {
    busyWatchers.delete(watcher)
  }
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
  const started = generation
  if (++unfinished === 1) for (const w of busyWatchers) w(true)
  const ended = () => {
    if (started !== generation) return
    if (--unfinished === 0) for (const w of busyWatchers) w(false)
  }
  run.then(ended, ended)
  return run
}

/**
 * Runs one operation on the connection, after every operation started before
 * it. The connection is asked for when the operation is started, not when its
 * turn comes: every operation started while an open is under way shares that
 * open and its outcome, so a failed open fails all of them, and only an
 * operation started after the failure tries again.
 */
export function withDb<T>(work: (db: SqlConnection) => Promise<T>): Promise<T> {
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

/**
 * Resolves once no operation is left to run: every one started before the
 * call has ended, and so has every one started meanwhile (as a write started
 * after a failed one).
 */
export async function operationsEnded(): Promise<void> {
  for (;;) {
    const tail = queueTail
    await tail
    // Lets what runs on the end of an operation (its callers' handlers) start theirs.
    await new Promise((resolve) => setTimeout(resolve, 0))
    if (tail === queueTail) return
  }
}

export async function inTransaction<T>(db: SqlConnection, work: () => Promise<T>): Promise<T> {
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
export function withTransaction<T>(work: (db: SqlConnection) => Promise<T>): Promise<T> {
  return withDb((db) => inTransaction(db, () => work(db)))
}

/** Changes whenever the connection is replaced (as a page reload would): work planned for one connection is not done on the next. */
export function connectionEpoch(): number {
  return generation
}

/** Whether an operation has failed since the atoms were last written whole; read inside an operation. */
export function failedSinceWholeWrite(): boolean {
  return unsure
}

/** The atoms were just written whole: the database holds what memory holds again. */
export function wroteWhole(): void {
  unsure = false
}

export function chunks<T>(list: readonly T[], size: number): T[][] {
  const out: T[][] = []
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size))
  return out
}

/** "$from, $from+1, …": `count` numbered placeholders of a statement. */
export const placeholders = (from: number, count: number): string =>
  Array.from({ length: count }, (_, i) => `$${from + i}`).join(', ')
