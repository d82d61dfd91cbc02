import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import * as db from '../data/db'
import { makeSession, useFreshDb, type FreshDb } from '../data/testing/fixtures'
import { useAtomsStore } from '../stores/atoms'
import { useHistoryStore } from '../stores/history'
import { useSessionsStore } from '../stores/sessions'
import { createBlankAtom } from './blankAtom'

let fresh: FreshDb
beforeEach(async () => {
  setActivePinia(createPinia())
  fresh = await useFreshDb()
})

describe('blank atom', () => {
  it('without an active session: a stored "New session" in manual mode with one stored, opened "New atom"', async () => {
    await createBlankAtom()
    const sessions = useSessionsStore()
    const atoms = useAtomsStore()
    expect(sessions.activeSession).toMatchObject({ title: 'New session', origin: 'internal', parserMode: 'manual' })
    expect(fresh.conn.rows('SELECT title, parser_mode FROM sessions')).toEqual([{ title: 'New session', parser_mode: 'manual' }])
    expect(fresh.conn.rows('SELECT title, x, y, session_id FROM atoms')).toEqual([
      { title: 'New atom', x: 60, y: 60, session_id: sessions.activeSessionId },
    ])
    expect(atoms.expandedAtomId).toBe(atoms.atoms[0].id)
    expect(atoms.insertingAtomId).toBe(atoms.atoms[0].id)
    expect(useHistoryStore()._stack).toHaveLength(1)
  })

  it('with an active session: the atom joins it', async () => {
    const session = makeSession({ id: 's1' })
    await db.saveSession(session)
    const sessions = useSessionsStore()
    sessions.replaceSessions([session])
    sessions.setActive('s1')
    await createBlankAtom()
    expect(fresh.conn.rows('SELECT session_id FROM atoms')).toEqual([{ session_id: 's1' }])
    expect(sessions.sessions).toHaveLength(1)
  })
})
