// @vitest-environment jsdom
// The atoms store as a whole: what it derives, head mode across sessions and
// deletions, error atoms, the walks over parents and the writes of atoms just
// added, on the real database layer over an in-process SQLite (sql.js).
import { describe, expect, it, vi } from 'vitest'
import { holdDatabase, makeAtom } from '../data/testing/fixtures'
import { useAtomsStore } from './atoms'
import { useHistoryStore } from './history'
import { useSessionsStore } from './sessions'
import { until } from '../components/testing/waits'
import { mapOf, pos, row, rows, settled, steps, useAtomsMap } from './testing/atomsMap'

const fresh = useAtomsMap()

describe('derived', () => {
  it('breadcrumb lists the ancestors of the active atom, root first', async () => {
    const s = await mapOf([['r', null, 0, 0], ['a', 'r', 0, 1], ['b', 'a', 0, 2]])
    expect(s.breadcrumb).toEqual([])
    s.setActive('b')
    expect(s.breadcrumb.map((a) => a.id)).toEqual(['r', 'a'])
  })

  it.each<[string, string | null, string[]]>([
    ['no active atom: the noise atoms', null, ['n']],
    ['an active atom: all but its non-noise chain and children', 'a', ['n', 'o', 'g']],
    ['an active id that names no atom: every atom', 'gone', ['r', 'a', 'c', 'n', 'o', 'g']],
  ])('shadowAtomIds with %s', async (_name, active, expected) => {
    const s = await mapOf([
      ['r', null, 0, 0],
      ['a', 'r', 0, 0],
      ['c', 'a', 0, 0],
      ['n', 'a', 0, 0, { noise: true }],
      ['o', 'r', 0, 0],
      ['g', 'c', 0, 0],
    ])
    s.setActive(active)
    expect([...s.shadowAtomIds].sort()).toEqual([...expected].sort())
  })
})

describe('head mode ends with its atom', () => {
  /** A map of session s1 in head mode on a, with a1 active and open, and one atom of s2 loaded too. */
  async function inHeadMode() {
    useSessionsStore().setActive('s1')
    const s = await mapOf([['r', null, 0, 0], ['a', 'r', 0, 130], ['a1', 'a', 0, 260], ['o', null, 0, 0, { session_id: 's2' }]])
    s.setHead('a')
    s.setActive('a1')
    s.setExpanded('a1')
    return s
  }
  const pointers = (s: ReturnType<typeof useAtomsStore>) => [s.headAtomId, s.activeAtomId, s.expandedAtomId]

  it.each<[string, (s: ReturnType<typeof useAtomsStore>) => unknown]>([
    ["the head's session is cleared (deleted)", (s) => s.clearSession('s1')],
    ['the head is deleted, its chain kept', (s) => s.deleteAtomKeepChain('a')],
    ['the head is deleted with its subtree', (s) => s.deleteAtomWithDescendants('a')],
    ['another session is opened', () => useSessionsStore().setActive('s2')],
    ['a new session is made', () => useSessionsStore().createSession('New session', { origin: 'internal' })],
    ['no session is active any more', () => useSessionsStore().setActive(null)],
    ['an undo removes it', async (s) => {
      await s.applySnapshot(useHistoryStore()._stack[0])
    }],
  ])('when %s: head, active and open atom are cleared', async (_name, act) => {
    const s = await inHeadMode()
    await act(s)
    expect(pointers(s)).toEqual([null, null, null])
  })

  it.each<[string, (s: ReturnType<typeof useAtomsStore>) => unknown]>([
    ["the head's own session is made active again", () => useSessionsStore().setActive('s1')],
    ['another session is cleared', (s) => s.clearSession('s2')],
    ['an atom outside the head branch is deleted', (s) => s.deleteAtomWithDescendants('o')],
  ])('when %s: head mode goes on', async (_name, act) => {
    const s = await inHeadMode()
    await act(s)
    expect(pointers(s)).toEqual(['a', 'a1', 'a1'])
  })
})

describe('error atoms', () => {
  it('are shown but never stored nor part of an undo state, and outlive undo', async () => {
    const s = await mapOf([['a', null, 0, 0]])
    const err = s.addErrorAtom('s1', new Error('No key'))
    expect(err).toMatchObject({ title: 'Error', body: 'No key', parent_id: null, depth: 0, children_parsed: false })
    s.toggleRelevant(err.id)
    s.setPositionsBatch([{ id: err.id, x: 5, y: 5 }])
    await s.commitAtomEdit(err.id, 'Error', 'still')
    useHistoryStore().push(s.atoms, s.positions)
    await settled()
    expect(rows().map((r) => r.id)).toEqual(['a'])
    for (const snap of useHistoryStore()._stack) {
      expect(snap.atoms.map((a) => a.id)).toEqual(['a'])
      expect(snap.positions.has(err.id)).toBe(false)
    }
    const back = useHistoryStore().travel(-1)!
    await s.applySnapshot(back)
    expect(s.atoms.map((a) => a.id)).toEqual(['a', err.id])
    expect(s.addErrorAtom('s1', 'plain text').body).toBe('plain text')
  })
})

describe('walks over parents', () => {
  it('ancestors stop at a missing parent and on a cycle', async () => {
    const s = await mapOf([['r', 'gone', 0, 0], ['a', 'r', 0, 0], ['x', 'y', 0, 0], ['y', 'x', 0, 0]])
    expect(s.getAncestors('a').map((a) => a.id)).toEqual(['r'])
    expect(s.getAncestors('x').map((a) => a.id)).toEqual(['y'])
    expect(s.getAncestors('nope')).toEqual([])
  })
})

describe('atoms just added', () => {
  it.each([
    ['with their session on screen and them on its map', true, 's1', true, 1],
    ['after another session was opened meanwhile', true, 's2', true, 0],
    ['kept off the map, their session not being on screen', false, 's1', true, 0],
    ['when the write fails', true, 's1', false, 0],
  ])('saveAddedAtoms %s', async (_case, onMap, activeAfter, writes, newSteps) => {
    const s = await mapOf([['old', null, 0, 0]])
    useSessionsStore().setActive('s1')
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    if (!writes) fresh.conn.failWhen = (st) => st.query.startsWith('INSERT OR REPLACE INTO atoms')
    const list = [makeAtom({ id: 'n1' }), makeAtom({ id: 'n2', parent_id: 'n1', depth: 1 })]
    if (onMap) s.addAtoms(list)
    const before = steps()
    const saving = s.saveAddedAtoms(list, 's1', '[kavri:db] saveAtoms here')
    useSessionsStore().setActive(activeAfter)
    await saving
    expect(steps() - before).toBe(newSteps)
    expect(rows("id LIKE 'n%'").map((r) => r.id)).toEqual(writes ? ['n1', 'n2'] : [])
    // Atoms on the map are written where they stand.
    if (writes && onMap) expect(row('n2')).toMatchObject(pos('n2')!)
    expect(log.mock.calls).toEqual(writes ? [] : [['[kavri:db] saveAtoms here', expect.any(Error)]])
  })

  it.each<[string, (s: ReturnType<typeof useAtomsStore>) => Promise<unknown>, string]>([
    ['an edit', (s) => s.commitAtomEdit('n1', 'Edited', ''), 'Edited'],
    ['an edit and an undo', (s) => Promise.all([s.commitAtomEdit('n1', 'Edited', ''), s.applySnapshot(useHistoryStore()._stack[0])]), 'n1'],
  ])('when the row of a new session fails to be stored, %s started meanwhile is stored with it', async (_case, act, title) => {
    const s = useAtomsStore()
    const session = useSessionsStore().createSession('New', { origin: 'internal' })
    const list = [makeAtom({ id: 'n1', title: 'n1', session_id: session.id })]
    s.addAtoms(list)
    s.resetHistory()
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const release = holdDatabase()
    const saving = s.saveAddedAtoms(list, session.id, '[kavri:db] saveAtoms here')
    fresh.conn.failNext((st) => st.query.startsWith('INSERT INTO sessions'))
    const acting = act(s)
    release()
    await saving
    await acting
    await settled()
    const failures = log.mock.calls.map((c) => [c[0], String(c[1])])
    log.mockRestore()
    // The one failure is the row's own write: nothing started after it fails on the session's key.
    expect(failures).toEqual([['[kavri:db] saveAtoms here', expect.stringContaining('injected failure')]])
    expect(fresh.conn.rows('SELECT id FROM sessions WHERE id = $1', [session.id])).toHaveLength(1)
    expect(rows("id = 'n1'").map((r) => r.title)).toEqual([title])
    expect(s.atoms.find((a) => a.id === 'n1')?.title).toBe(title)
  })

  it('an undo whose write comes after its session was deleted writes nothing of it, and fails on no key', async () => {
    const s = await mapOf([['r', null, 0, 0], ['a', 'r', 0, 130]])
    await s.commitAtomEdit('a', 'A2', '')
    await settled()
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    // A write that fails, and the write of the whole map it starts held behind the undo's.
    const releaseFirst = holdDatabase()
    fresh.conn.failNext((st) => st.query.startsWith('UPDATE atoms SET x'))
    s.setPositionsBatch([{ id: 'r', x: 5, y: 5 }])
    const releaseSecond = holdDatabase()
    releaseFirst()
    await until(() => log.mock.calls.length > 0, 'the failed move')
    const undone = s.applySnapshot(useHistoryStore().travel(-1)!)
    // The session is deleted before the whole map's write, which deletes it, comes to its turn.
    s.clearSession('s1')
    useSessionsStore().deleteSession('s1')
    const deleting = s.deleteStoredSession('s1')
    releaseSecond()
    await undone
    await deleting
    await settled()
    const failures = log.mock.calls.map((c) => String(c[1]))
    log.mockRestore()
    expect(failures).toEqual([expect.stringContaining('injected failure')])
    expect(fresh.conn.rows("SELECT id FROM sessions WHERE id = 's1'")).toEqual([])
    expect(rows("id IN ('r', 'a')")).toEqual([])
  })

})
