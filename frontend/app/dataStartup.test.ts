import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { runDataStartup } from './dataStartup'
import { newSession } from './sessionActions'
import * as db from '../data/db'
import { useAtomsStore } from '../stores/atoms'
import { useHistoryStore } from '../stores/history'
import { useSessionsStore } from '../stores/sessions'
import { useSkiaStore } from '../stores/skia'
import { PlainAtoms } from '../stores/testing/plainAtoms'
import { makeAtom, makeSession, useFreshDb, type FreshDb } from '../data/testing/fixtures'

let fresh: FreshDb
beforeEach(async () => {
  setActivePinia(createPinia())
  fresh = await useFreshDb()
})

/** A later start of the program on the same database. */
async function restart() {
  setActivePinia(createPinia())
  await useFreshDb(fresh.conn)
}

describe('data start-up', () => {
  it('on a fresh profile seeds the guides and opens the welcome guide', async () => {
    const atoms = new PlainAtoms()
    expect(await runDataStartup(atoms)).toEqual({ seeded: true, openedSessionId: 'guide-welcome' })
    const sessions = useSessionsStore()
    expect(sessions.sessions.map((s) => s.id)).toEqual(['guide-welcome', 'guide-shape', 'guide-colors', 'guide-skia', 'guide-input', 'guide-beyond'])
    expect(sessions.activeSessionId).toBe('guide-welcome')
    expect(atoms.atoms.map((a) => a.title)[0]).toBe('Welcome to Kavri')
    expect(atoms.atoms).toHaveLength(10)
    expect(atoms.historyResets).toBe(1)
  })

  it('on a later start opens the first listed session and loads its links', async () => {
    await runDataStartup(new PlainAtoms())
    await db.saveSession(makeSession({ id: 'mine', updated_at: Date.now() + 10 }))
    await db.saveSession(makeSession({ id: 'pinned', updated_at: 1, pinned: true }))
    fresh.conn.db.run("UPDATE sessions SET updated_at = updated_at + 100, pinned = 1 WHERE id = 'guide-skia'")
    await restart()
    const atoms = new PlainAtoms()
    expect(await runDataStartup(atoms)).toEqual({ seeded: false, openedSessionId: 'guide-skia' })
    expect(useSessionsStore().sessions.map((s) => s.id).slice(0, 3)).toEqual(['guide-skia', 'pinned', 'mine'])
    expect(atoms.atoms).toHaveLength(16)
    expect(useSkiaStore().links).toHaveLength(3)
  })

  it('a second start changes nothing in the database', async () => {
    await runDataStartup(new PlainAtoms())
    const dump = () => ['sessions', 'atoms', 'skia_links', 'app_meta'].map((t) => fresh.conn.rows(`SELECT * FROM ${t} ORDER BY 1`))
    const before = dump()
    await restart()
    await runDataStartup(new PlainAtoms())
    expect(dump()).toEqual(before)
  })

  it('stores the place given to atoms stored without one, so they stand there again at the next start', async () => {
    await db.seedGuides()
    await db.saveSession(makeSession({ id: 'old', pinned: true }))
    await db.saveAtoms([
      makeAtom({ id: 'r', session_id: 'old', x: 0, y: 0 }),
      makeAtom({ id: 'c1', session_id: 'old', parent_id: 'r', depth: 1 }),
      makeAtom({ id: 'c2', session_id: 'old', parent_id: 'r', depth: 1 }),
    ])
    await restart()
    const atoms = useAtomsStore()
    expect((await runDataStartup(atoms)).openedSessionId).toBe('old')
    await db.operationsEnded()
    const given = ['c1', 'c2'].map((id) => atoms.positions.get(id))
    expect(given.every((p) => p !== undefined)).toBe(true)
    const storedPlaces = () => fresh.conn.rows("SELECT x, y FROM atoms WHERE id IN ('c1', 'c2') ORDER BY id")
    expect(storedPlaces()).toEqual(given)
    // Once their parent has moved, a new placement would put them elsewhere.
    atoms.setPositionsBatch([{ id: 'r', x: 900, y: 900 }])
    await db.operationsEnded()
    await restart()
    const again = useAtomsStore()
    await runDataStartup(again)
    expect(['c1', 'c2'].map((id) => again.positions.get(id))).toEqual(given)
  })

  it('with no sessions opens nothing', async () => {
    await db.seedGuides()
    for (const id of ['guide-welcome', 'guide-shape', 'guide-colors', 'guide-skia', 'guide-input', 'guide-beyond']) await db.deleteSession(id)
    await restart()
    expect(await runDataStartup(new PlainAtoms())).toEqual({ seeded: false, openedSessionId: null })
    expect(useSessionsStore().activeSessionId).toBeNull()
  })

  // "New session" pressed while the block waits for the database: at the first
  // statement, while the sessions are listed, while the chosen session's atoms load.
  it.each([
    ['while the guides are seeded', (q: string) => q.startsWith('SELECT') && q.includes('app_meta')],
    ['while the sessions are listed', (q: string) => q.startsWith('SELECT * FROM sessions')],
    ['while the first session loads', (q: string) => q.startsWith('SELECT * FROM atoms')],
  ])('"New session" pressed %s stays the open session', async (_when, at) => {
    const atoms = useAtomsStore()
    let made: string | null = null
    fresh.conn.failWhen = (st) => {
      if (made === null && at(st.query)) {
        newSession()
        made = useSessionsStore().activeSessionId
      }
      return false
    }
    await runDataStartup(atoms)
    expect(made).not.toBeNull()
    const sessions = useSessionsStore()
    expect(sessions.activeSessionId).toBe(made)
    expect(sessions.sessions.filter((x) => x.id === made)).toHaveLength(1)
    expect(sessions.sessions.map((x) => x.id)).toContain('guide-welcome')
    // Nothing of the guide came on screen, and the new session's history is its own.
    expect(atoms.atoms.filter((a) => a.session_id === 'guide-welcome')).toEqual([])
    expect(useHistoryStore()._stack).toHaveLength(1)
    expect(useHistoryStore()._stack[0].atoms).toEqual([])
    await db.loadSessions()
    expect(fresh.conn.rows('SELECT id FROM sessions WHERE id = $1', [made])).toHaveLength(1)
  })

  it('logs a failure as [kavri:init] and keeps what was set before it', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    fresh.conn.failWhen = (s) => s.query.startsWith('SELECT * FROM atoms')
    const atoms = new PlainAtoms()
    const result = await runDataStartup(atoms)
    expect(result).toEqual({ seeded: true, openedSessionId: 'guide-welcome' })
    expect(log).toHaveBeenCalledWith('[kavri:init]', expect.any(Error))
    expect(useSessionsStore().sessions).toHaveLength(6)
    expect(atoms.atoms).toEqual([])
    log.mockRestore()
  })
})
