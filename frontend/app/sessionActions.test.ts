// @vitest-environment jsdom
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { loadSessions } from '../data/db'
import { makeAtom, useFreshDb, type FreshDb } from '../data/testing/fixtures'
import { useAtomsStore } from '../stores/atoms'
import { useHistoryStore } from '../stores/history'
import { useSessionsStore } from '../stores/sessions'
import { newSession, redo, undo } from './sessionActions'
import { WAIT_FOR } from '../components/testing/waits'

let fresh: FreshDb
beforeEach(async () => {
  setActivePinia(createPinia())
  fresh = await useFreshDb()
})

describe('new session', () => {
  it('creates, activates and stores an empty AI session, with a fresh history', async () => {
    const atoms = useAtomsStore()
    atoms.addAtoms([makeAtom({ id: 'x', x: 0, y: 0 })])
    atoms.setActive('x')
    atoms.pushSnapshot()
    atoms.pushSnapshot()
    newSession()
    const s = useSessionsStore().activeSession!
    expect([s.title, s.origin, s.parserMode]).toEqual(['New session', 'internal', 'ai'])
    expect(atoms.activeAtomId).toBeNull()
    expect(useHistoryStore().canUndo).toBe(false)
    await vi.waitFor(async () => expect((await loadSessions()).map((r) => r.id)).toEqual([s.id]), WAIT_FOR)
  })

  it('logs a failed write and keeps the session in memory', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    fresh.conn.failWhen = () => true
    newSession()
    await vi.waitFor(() => expect(log).toHaveBeenCalledWith('[kavri:db] newSession', expect.anything()), WAIT_FOR)
    expect(useSessionsStore().sessions).toHaveLength(1)
    log.mockRestore()
  })
})

describe('undo and redo', () => {
  it('do nothing at either end of the history', async () => {
    const atoms = useAtomsStore()
    atoms.addAtoms([makeAtom({ id: 'a', x: 1, y: 2 })])
    atoms.resetHistory()
    await undo()
    await redo()
    expect(atoms.atoms.map((a) => a.id)).toEqual(['a'])
    expect(useHistoryStore()._cursor).toBe(0)
  })

  it.each([
    ['undo', undo, '[undo] applySnapshot failed:'],
    ['redo', redo, '[redo] applySnapshot failed:'],
  ] as const)('%s logs a failed write; the history has moved', async (_name, action, text) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const atoms = useAtomsStore()
    atoms.resetHistory()
    atoms.addAtoms([makeAtom({ id: 'a', x: 1, y: 2 })])
    atoms.pushSnapshot()
    if (action === redo) await undo()
    const cursor = useHistoryStore()._cursor
    fresh.conn.failWhen = () => true
    await action()
    expect(log).toHaveBeenCalledWith(text, expect.anything())
    expect(useHistoryStore()._cursor).toBe(cursor + (action === undo ? -1 : 1))
    log.mockRestore()
  })
})
