import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useSkiaStore } from './skia'
import { useSessionsStore } from './sessions'
import * as db from '../data/db'
import { holdDatabase, makeLink, useFreshDb, type FreshDb } from '../data/testing/fixtures'

let fresh: FreshDb
beforeEach(async () => {
  setActivePinia(createPinia())
  fresh = await useFreshDb()
  await db.getDb()
})

const stored = () => fresh.conn.rows('SELECT id, from_id, to_id, session_id, note FROM skia_links ORDER BY id')

describe('skia store', () => {
  it.each([
    ['a self link', [['a', 'a']], 0],
    ['the same pair twice', [['a', 'b'], ['a', 'b']], 1],
    ['the reverse of a link', [['a', 'b'], ['b', 'a']], 1],
    ['two different pairs', [['a', 'b'], ['a', 'c']], 2],
  ])('createLink with %s', async (_name, pairs, n) => {
    const skia = useSkiaStore()
    for (const [from, to] of pairs) await skia.createLink(from, to, 's')
    expect(skia.links).toHaveLength(n)
    expect(stored()).toHaveLength(n)
  })

  it('a pair linked in another session does not block a link in this one', async () => {
    const skia = useSkiaStore()
    await skia.createLink('a', 'b', 's1')
    await skia.createLink('b', 'a', 's2')
    expect(skia.links.map((l) => l.session_id)).toEqual(['s1', 's2'])
  })

  it('a second identical request made during the first write does nothing', async () => {
    const skia = useSkiaStore()
    await Promise.all([skia.createLink('a', 'b', 's'), skia.createLink('b', 'a', 's')])
    expect(stored()).toHaveLength(1)
    expect(stored()[0]).toMatchObject({ from_id: 'a', to_id: 'b', session_id: 's', note: null })
  })

  it.each([
    ['  a note \n', 'a note', 'a note'],
    ['   ', undefined, null],
    ['', undefined, null],
  ])('note %j is kept as %j and stored as %j', async (text, inMemory, inDb) => {
    const skia = useSkiaStore()
    await skia.createLink('a', 'b', 's')
    const id = skia.links[0].id
    await skia.updateLinkNote(id, 'old')
    await skia.updateLinkNote(id, text)
    expect(skia.links[0].note).toBe(inMemory)
    expect('note' in skia.links[0]).toBe(inMemory !== undefined)
    expect(stored()[0].note).toBe(inDb)
    expect((await db.loadSkiaLinks('s'))[0].note).toBe(inMemory)
  })

  it('deleteLinksForAtom removes every link at the atom, in memory and stored', async () => {
    const skia = useSkiaStore()
    await skia.createLink('a', 'b', 's')
    await skia.createLink('c', 'a', 's')
    await skia.createLink('b', 'c', 's')
    const pending = skia.deleteLinksForAtom('a')
    expect(skia.links.map((l) => [l.from_id, l.to_id])).toEqual([['b', 'c']])
    await pending
    expect(stored().map((l) => [l.from_id, l.to_id])).toEqual([['b', 'c']])
  })

  it('loadLinks prunes links with a missing end when the session has atoms, and keeps them when it has none', async () => {
    await db.saveSkiaLink(makeLink({ id: 'ok', from_id: 'a', to_id: 'b', session_id: 's' }))
    await db.saveSkiaLink(makeLink({ id: 'gone', from_id: 'a', to_id: 'x', session_id: 's' }))
    const skia = useSkiaStore()
    skia.links.push(makeLink({ id: 'other', session_id: 'elsewhere' }), makeLink({ id: 'stale', session_id: 's' }))
    await skia.loadLinks('s')
    expect(skia.links.map((l) => l.id).sort()).toEqual(['gone', 'ok', 'other'])
    await skia.loadLinks('s', new Set())
    expect(stored()).toHaveLength(2)
    await skia.loadLinks('s', new Set(['a', 'b']))
    expect(skia.links.map((l) => l.id)).toEqual(['other', 'ok'])
    expect(stored().map((l) => l.id)).toEqual(['ok'])
  })

  it('a failing pruning delete fails loadLinks; the links kept are in memory and the stale one is deleted by the write that follows', async () => {
    await db.saveSkiaLink(makeLink({ id: 'gone', from_id: 'a', to_id: 'x', session_id: 's' }))
    await db.saveSkiaLink(makeLink({ id: 'ok', from_id: 'a', to_id: 'b', session_id: 's' }))
    const skia = useSkiaStore()
    skia.links.push(makeLink({ id: 'other', session_id: 'elsewhere' }))
    fresh.conn.failNext((s) => s.query.startsWith('DELETE FROM skia_links'))
    await expect(skia.loadLinks('s', new Set(['a', 'b']))).rejects.toThrow('injected failure')
    expect(skia.links.map((l) => l.id)).toEqual(['other', 'ok'])
    await db.operationsEnded()
    expect(stored().map((l) => l.id)).toEqual(['ok', 'other'])
  })

  it('a failed write leaves the memory change and reaches the caller', async () => {
    const skia = useSkiaStore()
    fresh.conn.failWhen = (s) => s.query.startsWith('INSERT OR REPLACE INTO skia_links')
    await expect(skia.createLink('a', 'b', 's')).rejects.toThrow()
    expect(skia.links).toHaveLength(1)
  })

  const linksInMemory = () =>
    useSkiaStore()
      .links.map((l) => ({ id: l.id, from_id: l.from_id, to_id: l.to_id, session_id: l.session_id, note: l.note ?? null }))
      .sort((a, b) => a.id.localeCompare(b.id))

  it.each<[string, (skia: ReturnType<typeof useSkiaStore>) => Promise<unknown>, string]>([
    ['a new link', (skia) => skia.createLink('a', 'c', 's'), 'INSERT OR REPLACE INTO skia_links'],
    ['a note', (skia) => skia.updateLinkNote('k1', 'changed'), 'UPDATE skia_links'],
    ['a deleted link', (skia) => skia.deleteLink('k1'), 'DELETE FROM skia_links'],
    ['the links of a deleted atom', (skia) => skia.deleteLinksForAtom('b'), 'DELETE FROM skia_links'],
  ])('after a failed write of %s, every link in memory is written again', async (_name, change, statement) => {
    await db.saveSkiaLink(makeLink({ id: 'k1', from_id: 'a', to_id: 'b', session_id: 's' }))
    const skia = useSkiaStore()
    await skia.loadLinks('s')
    fresh.conn.failNext((st) => st.query.startsWith(statement))
    await expect(change(skia)).rejects.toThrow('injected failure')
    await db.operationsEnded()
    expect(stored()).toEqual(linksInMemory())
  })

  it('loadLinks keeps what changed in memory while the links were being read', async () => {
    for (const [id, to] of [['k1', 'b'], ['k2', 'c'], ['k3', 'd']])
      await db.saveSkiaLink(makeLink({ id, from_id: 'a', to_id: to, session_id: 's', note: 'old' }))
    const skia = useSkiaStore()
    await skia.loadLinks('s')
    const release = holdDatabase()
    const loading = skia.loadLinks('s', new Set(['a', 'b', 'c', 'd', 'e']))
    void skia.createLink('d', 'e', 's')
    void skia.updateLinkNote('k1', 'new')
    void skia.deleteLink('k2')
    release()
    await loading
    await db.operationsEnded()
    expect(linksInMemory().map((l) => [l.from_id, l.to_id, l.note])).toEqual(
      expect.arrayContaining([['a', 'b', 'new'], ['a', 'd', 'old'], ['d', 'e', null]]),
    )
    expect(linksInMemory()).toHaveLength(3)
    expect(stored()).toEqual(linksInMemory())
  })

  it('the links of a deleted atom are all deleted before a load started after it', async () => {
    const skia = useSkiaStore()
    for (const to of ['b', 'c', 'd']) await skia.createLink('a', to, 's')
    await skia.createLink('b', 'c', 's')
    const deleting = skia.deleteLinksForAtom('a')
    const loading = skia.loadLinks('s')
    await Promise.all([deleting, loading])
    expect(linksInMemory().map((l) => `${l.from_id}-${l.to_id}`)).toEqual(['b-c'])
    expect(stored()).toEqual(linksInMemory())
  })

  it('sessionLinks follows the active session; clearSession drops one session', async () => {
    const skia = useSkiaStore()
    const sessions = useSessionsStore()
    await skia.createLink('a', 'b', 's1')
    await skia.createLink('a', 'b', 's2')
    expect(skia.sessionLinks).toEqual([])
    sessions.setActive('s2')
    expect(skia.sessionLinks.map((l) => l.session_id)).toEqual(['s2'])
    skia.clearSession('s2')
    expect(skia.sessionLinks).toEqual([])
    expect(skia.links).toHaveLength(1)
    skia.setLinkSource('a')
    expect(skia.linkSourceId).toBe('a')
  })
})
