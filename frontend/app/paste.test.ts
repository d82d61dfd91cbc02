import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import * as db from '../data/db'
import { makeAtom, makeSession, useFreshDb, type FreshDb } from '../data/testing/fixtures'
import { useAtomsStore } from '../stores/atoms'
import { useClipboardStore } from '../stores/clipboard'
import { useHistoryStore } from '../stores/history'
import { useSessionsStore } from '../stores/sessions'
import { pasteAtCentre, pasteUnder } from './paste'

let fresh: FreshDb
beforeEach(async () => {
  setActivePinia(createPinia())
  vi.restoreAllMocks()
  fresh = await useFreshDb()
  const session = makeSession({ id: 's1' })
  await db.saveSession(session)
  useSessionsStore().replaceSessions([session])
  useSessionsStore().setActive('s1')
  const atoms = useAtomsStore()
  const list = [makeAtom({ id: 'r', x: 0, y: 0, title: 'R' }), makeAtom({ id: 'c', parent_id: 'r', depth: 1, x: 0, y: 130, title: 'C' })]
  atoms.addAtoms(list)
  await db.saveAtoms(list)
  atoms.resetHistory()
  useClipboardStore().copy('r')
})

const titles = () => fresh.conn.rows('SELECT title FROM atoms ORDER BY title').map((r) => r.title)
const steps = () => useHistoryStore()._stack.length

describe('paste', () => {
  it('at the centre: adds and stores the copy as a new root there, then records one undo step', async () => {
    useSessionsStore().setActive('s1')
    const entry = useClipboardStore().entries[0]
    await pasteAtCentre(entry, { x: 400, y: 500 })
    expect(titles()).toEqual(['C', 'C', 'R', 'R'])
    const pastedRoot = useAtomsStore().atoms[2]
    expect(pastedRoot).toMatchObject({ title: 'R', parent_id: null })
    expect(useAtomsStore().positions.get(pastedRoot.id)).toEqual({ x: 400, y: 500 })
    expect(useAtomsStore().revealAtomId).toBe(pastedRoot.id)
    expect(steps()).toBe(2)
  })

  it('under an atom: hangs the copy there and ends the pending drop', async () => {
    useSessionsStore().setActive('s1')
    const clip = useClipboardStore()
    clip.startDrop(0)
    await pasteUnder(clip.entries[0], 'c')
    const rows = fresh.conn.rows("SELECT id, title, depth FROM atoms WHERE parent_id = 'c'")
    expect(rows).toEqual([{ id: expect.any(String), title: 'R', depth: 2 }])
    // The pasted root is brought into view.
    expect(useAtomsStore().revealAtomId).toBe(rows[0].id)
    expect(clip.pendingDropIndex).toBeNull()
    expect(steps()).toBe(2)
  })

  it('under an atom: a second paste asked for while the first is being written starts nothing', async () => {
    useSessionsStore().setActive('s1')
    const clip = useClipboardStore()
    clip.startDrop(0)
    const first = pasteUnder(clip.entries[0], 'c')
    const second = pasteUnder(clip.entries[0], 'c')
    await Promise.all([first, second])
    expect(fresh.conn.rows("SELECT title FROM atoms WHERE parent_id = 'c'")).toEqual([{ title: 'R' }])
    expect(useAtomsStore().atoms.filter((a) => a.parent_id === 'c')).toHaveLength(1)
    expect(steps()).toBe(2)
    // Once written, the next drop pastes again.
    clip.startDrop(0)
    await pasteUnder(clip.entries[0], 'c')
    expect(fresh.conn.rows("SELECT title FROM atoms WHERE parent_id = 'c'")).toHaveLength(2)
  })

  it('without an active session nothing happens and the drop stays pending', async () => {
    useSessionsStore().setActive(null)
    const clip = useClipboardStore()
    clip.startDrop(0)
    await pasteUnder(clip.entries[0], 'c')
    await pasteAtCentre(clip.entries[0], { x: 0, y: 0 })
    expect(titles()).toEqual(['C', 'R'])
    expect(clip.pendingDropIndex).toBe(0)
  })

  it('a failed write is logged and takes no undo step', async () => {
    useSessionsStore().setActive('s1')
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    fresh.conn.failWhen = (s) => s.query.startsWith('INSERT OR REPLACE INTO atoms')
    await pasteAtCentre(useClipboardStore().entries[0], { x: 1, y: 1 })
    expect(log).toHaveBeenCalledWith('[kavri:db] saveAtoms paste', expect.any(Error))
    expect(steps()).toBe(1)
  })
})
