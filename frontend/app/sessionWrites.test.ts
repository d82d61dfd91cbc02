// The session writes against the real database layer and an in-process database.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import * as db from '../data/db'
import { makeAtom, makeLink, makeSession, useFreshDb, type FreshDb } from '../data/testing/fixtures'
import { deleteStoredSession, keepSession, keepSessionInBackground } from './sessionWrites'

let fresh: FreshDb
beforeEach(async () => {
  vi.restoreAllMocks()
  fresh = await useFreshDb()
})

const count = (table: string) => fresh.conn.rows(`SELECT count(*) AS n FROM ${table}`)[0].n

describe('session writes', () => {
  it('keepSession writes the record; a failed write is logged and the caller goes on', async () => {
    await keepSession(makeSession({ id: 's1', title: 'Kept' }))
    expect(fresh.conn.rows('SELECT title FROM sessions')).toEqual([{ title: 'Kept' }])

    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    fresh.conn.failWhen = (st) => st.query.startsWith('INSERT INTO sessions')
    await expect(keepSession(makeSession({ id: 's2' }))).resolves.toBeUndefined()
    expect(log).toHaveBeenCalledWith('[kavri:db] saveSession', expect.any(Error))
  })

  it('keepSessionInBackground logs a failed write with the label given', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    fresh.conn.failWhen = (st) => st.query.startsWith('INSERT INTO sessions')
    keepSessionInBackground(makeSession(), '[kavri:db] newSession')
    await vi.waitFor(() => expect(log).toHaveBeenCalledWith('[kavri:db] newSession', expect.any(Error)))
  })

  it('deleteStoredSession removes the record, its atoms and its links, and leaves other sessions alone', async () => {
    for (const id of ['s1', 's2']) {
      await db.saveSession(makeSession({ id }))
      await db.saveAtoms([makeAtom({ id: `${id}-a`, session_id: id }), makeAtom({ id: `${id}-b`, session_id: id })])
      await db.saveSkiaLink(makeLink({ id: `${id}-l`, from_id: `${id}-a`, to_id: `${id}-b`, session_id: id }))
    }
    deleteStoredSession('s1')
    await vi.waitFor(() => expect(count('skia_links')).toBe(1))
    expect(fresh.conn.rows('SELECT id FROM sessions')).toEqual([{ id: 's2' }])
    expect(fresh.conn.rows('SELECT id FROM atoms ORDER BY id')).toEqual([{ id: 's2-a' }, { id: 's2-b' }])
  })
})
