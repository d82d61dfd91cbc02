// @vitest-environment jsdom
// A session opened again after a write of it failed shows what the user made:
// memory keeps the records the database may not hold, and writes (or deletes)
// them again after the read. Real stores on an in-process SQLite (sql.js),
// opened as the sessions panel opens them.
import { describe, expect, it } from 'vitest'
import * as db from '../data/db'
import { makeAtom, makeLink } from '../data/testing/fixtures'
import type { SentStatement } from '../data/testing/sqlJsConnection'
import { useAtomsStore } from '../stores/atoms'
import { useSkiaStore } from '../stores/skia'
import { mapOf, rows, settled, useAtomsMap } from '../stores/testing/atomsMap'
import { holdRetries } from '../stores/testing/heldRetries'
import { RETRY_FIRST_MS } from '../stores/storedWrites'
import { openSession } from './sessionPanel'

const fresh = useAtomsMap()
// What is checked is the reopen's doing: the retry of the failed rewrite waits until the test ends.
const retries = holdRetries()

type Statement = (st: SentStatement) => boolean
const atomWrite = (st: SentStatement) => st.query.startsWith('INSERT OR REPLACE INTO atoms')
const moveWrite = (st: SentStatement) => st.query.startsWith('UPDATE atoms SET x')
const atomDelete = (st: SentStatement) => st.query.startsWith('DELETE FROM atoms')

/** s1 holds a (with child c) and b; s2 holds o, stored. */
async function map() {
  const s = await mapOf([['a', null, 0, 0], ['c', 'a', 0, 130], ['b', null, 300, 0]])
  await db.saveAtoms([makeAtom({ id: 'o', session_id: 's2', x: 0, y: 0 })])
  return s
}

/** Opens s2, then s1 again, as the sessions panel does, and waits for every write. */
async function awayAndBack() {
  expect(await openSession('s2')).toBe(true)
  expect(await openSession('s1')).toBe(true)
  await settled()
}

const shown = () =>
  useAtomsStore()
    .atoms.filter((a) => a.session_id === 's1')
    .map((a) => [a.id, a.title, useAtomsStore().positions.get(a.id)?.x ?? null])
    .sort()

describe('a session opened again after a failed write', () => {
  // name, the change, its write, the first statement of the write of the whole map after it, what shows and is stored
  it.each<[string, (s: ReturnType<typeof useAtomsStore>) => unknown, Statement, Statement, (string | number)[][]]>([
    ['an edit', (s) => s.commitAtomEdit('b', 'B edited', 'its body'), atomWrite, atomWrite, [['a', 'a', 0], ['b', 'B edited', 300], ['c', 'c', 0]]],
    ['a move', (s) => s.setPositionsBatch([{ id: 'b', x: 640, y: 5 }]), moveWrite, atomWrite, [['a', 'a', 0], ['b', 'b', 640], ['c', 'c', 0]]],
    ['a delete', (s) => s.deleteAtomWithDescendants('a'), atomDelete, atomDelete, [['b', 'b', 300]]],
  ])('%s, when the write of the whole map after it failed too, is on screen and stored', async (_n, change, write, rewrite, want) => {
    const s = await map()
    fresh.conn.failNext(write)
    fresh.conn.failNext(rewrite)
    await change(s)
    await settled()
    // The rewrite's retry waits for its time.
    expect(retries.waits()).toEqual([RETRY_FIRST_MS])
    // Neither the write nor the rewrite after it reached the database.
    expect(fresh.conn.rows("SELECT id, title, x FROM atoms WHERE id IN ('a', 'b', 'c') ORDER BY id")).toEqual([
      { id: 'a', title: 'a', x: 0 },
      { id: 'b', title: 'b', x: 300 },
      { id: 'c', title: 'c', x: 0 },
    ])
    await awayAndBack()
    expect(shown()).toEqual(want)
    expect(rows("id IN ('a', 'b', 'c')").map((r) => [r.id, r.title, r.x])).toEqual(want)
    // Stored now: the next visit writes nothing again.
    const sent = fresh.conn.sent.length
    await awayAndBack()
    expect(fresh.conn.sent.slice(sent).filter((st) => atomWrite(st) || atomDelete(st))).toEqual([])
  })

  it('an edit whose write failed, followed by a rewrite that stored it, loads as stored', async () => {
    const s = await map()
    fresh.conn.failNext(atomWrite)
    await s.commitAtomEdit('b', 'B edited', '')
    await settled()
    expect(rows("id = 'b'")[0].title).toBe('B edited')
    const sent = fresh.conn.sent.length
    await awayAndBack()
    expect(shown()).toEqual([['a', 'a', 0], ['b', 'B edited', 300], ['c', 'c', 0]])
    // Stored already: nothing of s1 is written again.
    expect(fresh.conn.sent.slice(sent).filter(atomWrite)).toHaveLength(0)
  })

  const linkWrite = (st: SentStatement) => st.query.startsWith('INSERT OR REPLACE INTO skia_links')
  const noteWrite = (st: SentStatement) => st.query.startsWith('UPDATE skia_links SET note')
  const linkDelete = (st: SentStatement) => st.query.startsWith('DELETE FROM skia_links')
  const linksShown = () =>
    useSkiaStore()
      .links.filter((l) => l.session_id === 's1')
      .map((l) => [l.id, l.from_id, l.to_id, l.note ?? null])
      .sort()
  const linksStored = () => fresh.conn.rows('SELECT id, from_id, to_id, note FROM skia_links ORDER BY id').map((r) => Object.values(r))

  // name, the change, its write, the first statement of the write of every link after it, what shows and is stored
  it.each<[string, () => Promise<unknown>, Statement, Statement, (string | null)[][]]>([
    ['a new link', () => useSkiaStore().createLink('a', 'b', 's1'), linkWrite, linkWrite, [['k', 'a', 'c', 'old note']]],
    ['a note', () => useSkiaStore().updateLinkNote('k', 'new note'), noteWrite, linkWrite, [['k', 'a', 'c', 'new note']]],
    ['a deleted link', () => useSkiaStore().deleteLink('k'), linkDelete, linkDelete, []],
  ])('%s, when the write of every link after it failed too, is on screen and stored', async (name, change, write, rewrite, want) => {
    await map()
    await db.saveSkiaLink(makeLink({ id: 'k', from_id: 'a', to_id: 'c', note: 'old note' }))
    await useSkiaStore().loadLinks('s1')
    fresh.conn.failNext(write)
    fresh.conn.failNext(rewrite)
    await change().catch(() => undefined)
    await settled()
    expect(linksStored()).toEqual([['k', 'a', 'c', 'old note']])
    const made = useSkiaStore().links.filter((l) => l.id !== 'k')
    expect(made).toHaveLength(name === 'a new link' ? 1 : 0)
    await awayAndBack()
    const expected = [...want, ...made.map((l) => [l.id, 'a', 'b', null])].sort()
    expect(linksShown()).toEqual(expected)
    expect(linksStored()).toEqual(expected)
  })
})
