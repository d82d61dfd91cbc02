// The session writes against the real stores and an in-process database.
import { describe, expect, it, vi } from 'vitest'
import { watch } from 'vue'
import * as db from '../data/db'
import { holdDatabase, makeAtom, makeLink, makeSession } from '../data/testing/fixtures'
import { useFreshStoresAndDb } from '../data/testing/freshStores'
import { until } from '../components/testing/waits'
import { useSaveStatusStore } from '../stores/saveStatus'
import { useSessionsStore } from '../stores/sessions'
import { RETRY_FIRST_MS } from '../stores/storedWrites'
import { holdRetries } from '../stores/testing/heldRetries'
import { deleteStoredSession, keepSessionInBackground } from './sessionWrites'
import { newSession } from './sessionActions'

const stores = useFreshStoresAndDb()
// A retry runs when a test fires it: one that ran early would store what a test checks is not stored yet.
const retries = holdRetries()
const count = (table: string) => Number(stores.fresh.conn.rows(`SELECT count(*) AS n FROM ${table}`)[0].n)
const titles = () => stores.fresh.conn.rows('SELECT id, title FROM sessions ORDER BY id')

describe('session writes', () => {
  it('keepSessionInBackground writes the record as memory holds it when the write runs', async () => {
    const sessions = useSessionsStore()
    const session = sessions.createSession('First', { origin: 'internal' })
    const release = holdDatabase()
    keepSessionInBackground(session)
    sessions.renameSession(session.id, 'Renamed before its turn')
    release()
    await db.operationsEnded()
    expect(titles()).toEqual([{ id: session.id, title: 'Renamed before its turn' }])
  })

  it('a new session whose write fails is logged, shown as not saved, and stored by a later try', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const shown: (string | null)[] = []
    watch(() => useSaveStatusStore().message, (m) => shown.push(m), { flush: 'sync' })
    // The write, then the write of everything after it, fail.
    for (let i = 0; i < 2; i++) stores.fresh.conn.failNext((st) => st.query.startsWith('INSERT INTO sessions'))
    newSession()
    const id = useSessionsStore().activeSessionId!
    await until(() => log.mock.calls.some((c) => c[0] === '[kavri:db] newSession'), 'the logged failure')
    await db.operationsEnded()
    expect(count('sessions')).toBe(0)
    expect(shown).toEqual(['Not saved yet: changes to the map. Kavri keeps trying to save them.'])
    expect(retries.waits()).toEqual([RETRY_FIRST_MS])
    retries.fire()
    await until(() => count('sessions') === 1, 'the session stored by the retry')
    expect(titles()).toEqual([{ id, title: 'New session' }])
    await until(() => useSaveStatusStore().message === null, 'the notice gone once stored')
    expect(shown).toEqual(['Not saved yet: changes to the map. Kavri keeps trying to save them.', null])
    log.mockRestore()
  })

  it('deleteStoredSession removes the record, its atoms and its links, and leaves other sessions alone', async () => {
    for (const id of ['s1', 's2']) {
      await db.saveSession(makeSession({ id }))
      await db.saveAtoms([makeAtom({ id: `${id}-a`, session_id: id }), makeAtom({ id: `${id}-b`, session_id: id })])
      await db.saveSkiaLink(makeLink({ id: `${id}-l`, from_id: `${id}-a`, to_id: `${id}-b`, session_id: id }))
    }
    deleteStoredSession('s1')
    await db.operationsEnded()
    expect(count('skia_links')).toBe(1)
    expect(stores.fresh.conn.rows('SELECT id FROM sessions')).toEqual([{ id: 's2' }])
    expect(stores.fresh.conn.rows('SELECT id FROM atoms ORDER BY id')).toEqual([{ id: 's2-a' }, { id: 's2-b' }])
  })

  it.each([
    ['the row', 'DELETE FROM sessions'],
    ['the links', 'DELETE FROM skia_links'],
  ])('a delete of a session whose statement for %s fails deletes nothing, and is done again after it', async (_what, failing) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await db.saveSession(makeSession({ id: 's1' }))
    await db.saveAtoms([makeAtom({ id: 'a', session_id: 's1' }), makeAtom({ id: 'b', session_id: 's1' })])
    await db.saveSkiaLink(makeLink({ id: 'l', from_id: 'a', to_id: 'b', session_id: 's1' }))
    stores.fresh.conn.failNext((st) => st.query.startsWith(failing))
    deleteStoredSession('s1')
    await db.operationsEnded()
    expect(log).toHaveBeenCalledWith('[kavri:db] deleteSession', expect.any(Error))
    expect([count('sessions'), count('atoms'), count('skia_links')]).toEqual([0, 0, 0])
    log.mockRestore()
  })
})
