// Small record builders and a fresh in-process database for tests.
import { withDb } from '../connection'
import { setDatabaseOpener } from '../db'
import { newAtom, type Atom, type Session, type SkiaLink } from '../records'
import { SqlJsConnection } from './sqlJsConnection'

export interface FreshDb {
  conn: SqlJsConnection
  /** How many times the layer asked for a connection. */
  loads: () => number
}

/** Points the database layer at a new empty in-process database (or the given one). */
export async function useFreshDb(existing?: SqlJsConnection): Promise<FreshDb> {
  const conn = existing ?? (await SqlJsConnection.create())
  let loads = 0
  setDatabaseOpener(async () => {
    loads++
    return conn
  })
  return { conn, loads: () => loads }
}

export function makeSession(over: Partial<Session> = {}): Session {
  return {
    id: 's1',
    title: 'A session',
    created_at: 1000,
    updated_at: 2000,
    pinned: false,
    token_count: 0,
    origin: 'internal',
    ...over,
  }
}

export function makeAtom(over: Partial<Atom> = {}): Atom {
  return newAtom({ id: 'a1', session_id: 's1', title: 'Title', body: 'Body', timestamp: 1, ...over })
}

export function makeLink(over: Partial<SkiaLink> = {}): SkiaLink {
  return { id: 'l1', from_id: 'a1', to_id: 'a2', session_id: 's1', ...over }
}

/** n atoms of session s1, ids a0 … a(n-1), each a child of the one before. */
export function atomChain(n: number, session = 's1'): Atom[] {
  return Array.from({ length: n }, (_, i) =>
    makeAtom({ id: `a${i}`, session_id: session, parent_id: i === 0 ? null : `a${i - 1}`, depth: i, timestamp: i }),
  )
}

/**
 * Holds the database: the operations started from now on wait until the
 * returned function is called (they run in order, and the first one waits).
 */
export function holdDatabase(): () => void {
  let release!: () => void
  const gate = new Promise<void>((resolve) => (release = resolve))
  void withDb(() => gate)
  return release
}
