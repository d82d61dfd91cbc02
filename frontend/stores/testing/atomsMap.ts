// The set-up of the atoms store's tests: a fresh store and history on a fresh
// in-process database (sql.js) holding the sessions s1 and s2, with s1 on
// screen, small maps built from rows, and what the database holds. Call
// useAtomsMap at the top of a test file: it registers the file's hooks.
import { beforeEach, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import * as db from '../../data/db'
import type { Atom } from '../../data/records'
import { makeAtom, makeSession, useFreshDb, type FreshDb } from '../../data/testing/fixtures'
import type { SqlJsConnection } from '../../data/testing/sqlJsConnection'
import { useAtomsStore } from '../atoms'
import { useHistoryStore } from '../history'
import { useSessionsStore } from '../sessions'
import { useSettingsStore } from '../settings'

let fresh: FreshDb | undefined

/** Registers the fresh store and database before every test; `conn` is the test's database. */
export function useAtomsMap(): { readonly conn: SqlJsConnection } {
  beforeEach(async () => {
    localStorage.clear()
    setActivePinia(createPinia())
    const settings = useSettingsStore()
    settings.parserProvider = 'ollama'
    settings.parserModel = 'local-parser'
    fresh = await useFreshDb()
    const list = [makeSession({ id: 's1' }), makeSession({ id: 's2' })]
    for (const session of list) await db.saveSession(session)
    useSessionsStore().replaceSessions(list)
    useSessionsStore().setActive('s1')
    vi.restoreAllMocks()
  })
  return {
    get conn() {
      return fresh!.conn
    },
  }
}

/** Waits until no database operation is left to run (they run in order; a failed write starts another). */
export const settled = () => db.operationsEnded()
export const rows = (where = '1') =>
  fresh!.conn.rows(`SELECT id, parent_id, depth, x, y, title, cluster, relevant, color, children_parsed FROM atoms WHERE ${where} ORDER BY id`)
export const row = (id: string) => rows(`id = '${id}'`)[0]
export const steps = () => useHistoryStore()._stack.length

export type AtomRow = [id: string, parent: string | null, x?: number, y?: number, extra?: Partial<Atom>]

/** Atoms in memory and stored, history reset to them. */
export async function mapOf(shapes: AtomRow[]) {
  const store = useAtomsStore()
  const depth = new Map<string, number>()
  const list = shapes.map(([id, parent, x, y, extra]) => {
    const d = parent === null ? 0 : (depth.get(parent) ?? 0) + 1
    depth.set(id, d)
    return makeAtom({ id, parent_id: parent, depth: d, x, y, title: id, ...extra })
  })
  store.addAtoms(list)
  await db.saveAtoms(list.map((a) => ({ ...a })))
  store.resetHistory()
  return store
}

export const pos = (id: string) => useAtomsStore().positions.get(id)

/** Takes an atom's entry out of the positions map, as for an atom that never got a place. */
export function unplace(id: string) {
  const s = useAtomsStore()
  const next = new Map(s.positions)
  next.delete(id)
  s.positions = next
}
