import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import * as db from '../data/db'
import { exportSession, importSession } from './sessionFileIo'
import { ERR_ATOMS, ERR_LINKS, ERR_NOT_EXPORT, ERR_NOT_JSON, ERR_SESSION } from '../data/sessionFile'
import { useSessionsStore } from '../stores/sessions'
import { useSkiaStore } from '../stores/skia'
import { installFakeHost, type FakeHost } from '../data/testing/fakeHost'
import { PlainAtoms } from '../stores/testing/plainAtoms'
import { holdDatabase, makeAtom, makeSession, useFreshDb, type FreshDb } from '../data/testing/fixtures'
import { useAtomsStore } from '../stores/atoms'
import { until } from '../components/testing/waits'
import { guideAtomId } from '../data/guides'
import type { Atom } from '../data/records'

let fresh: FreshDb
let host: FakeHost
let dir: string
beforeEach(async () => {
  setActivePinia(createPinia())
  fresh = await useFreshDb()
  host = installFakeHost()
  dir = await mkdtemp(join(tmpdir(), 'kavri-io-'))
})
afterEach(async () => {
  host.uninstall()
  await rm(dir, { recursive: true, force: true })
})

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/
const count = (table: string) => Number(fresh.conn.rows(`SELECT count(*) AS n FROM ${table}`)[0].n)
const everything = () => ['sessions', 'atoms', 'skia_links', 'app_meta'].map((t) => fresh.conn.rows(`SELECT * FROM ${t} ORDER BY 1`))

async function seededStores() {
  await db.seedGuides()
  const sessions = useSessionsStore()
  sessions.replaceSessions(await db.loadSessions())
  return sessions
}

/** Parent relation expressed by titles, for comparing trees across id changes. */
function treeByTitle(atoms: { id: string; title: string; parent_id: string | null }[]) {
  const byId = new Map(atoms.map((a) => [a.id, a.title]))
  return atoms.map((a) => [a.title, a.parent_id === null ? null : byId.get(a.parent_id)]).sort()
}

describe('export', () => {
  it('offers the name from the title and writes the file the user chose', async () => {
    await seededStores()
    const path = join(dir, 'out.kavri.json')
    host.dialogAnswers.push(path)
    await exportSession('guide-skia')
    expect(host.calls[0]).toEqual({
      command: 'plugin:dialog|save',
      args: { options: { defaultPath: 'guide___skia___cross_links.kavri.json', filters: [{ name: 'Kavri Session', extensions: ['json'] }] } },
    })
    const parsed = JSON.parse(await readFile(path, 'utf8'))
    expect(parsed.version).toBe(1)
    expect(parsed.atoms).toHaveLength(16)
    expect(parsed.skiaLinks).toHaveLength(3)
  })

  it('writes nothing when the dialog is cancelled, or for an unknown session', async () => {
    await seededStores()
    host.dialogAnswers.push(null)
    await exportSession('guide-welcome')
    await exportSession('nope')
    expect(host.calls.filter((c) => c.command.startsWith('plugin:fs'))).toEqual([])
  })
})

describe('import', () => {
  it('export then import gives a new session with new ids and the same tree, stored whole', async () => {
    const sessions = await seededStores()
    const path = join(dir, 'skia.kavri.json')
    host.dialogAnswers.push(path, path)
    await exportSession('guide-skia')
    const atomsStore = new PlainAtoms()
    expect(await importSession(atomsStore)).toBe(true)

    const imported = sessions.activeSession!
    expect(imported.id).toMatch(UUID)
    expect(sessions.sessions[0]).toBe(imported)
    expect(imported).toMatchObject({ title: 'Guide · Skia — cross links', pinned: false, subtitle: 'Connections across branches', parserMode: 'ai' })
    const stored = await db.loadAtoms(imported.id)
    const original = await db.loadAtoms('guide-skia')
    expect(stored).toHaveLength(16)
    expect(stored.every((a) => UUID.test(a.id) && a.session_id === imported.id)).toBe(true)
    expect(new Set([...stored, ...original].map((a) => a.id)).size).toBe(32)
    expect(treeByTitle(stored)).toEqual(treeByTitle(original))
    const strip = ({ id: _i, parent_id: _p, session_id: _s, ...rest }: Atom) => rest
    expect(stored.map(strip)).toEqual(original.map(strip))

    const links = useSkiaStore().links.filter((l) => l.session_id === imported.id)
    expect(links).toHaveLength(3)
    const title = (id: string) => stored.find((a) => a.id === id)!.title
    expect(links.map((l) => [title(l.from_id), title(l.to_id), l.note]).sort()).toEqual([
      ['Flashcards', 'Daily conversation', 'Use new words in conversation the same day you learn them.'],
      ['Verb tenses', 'Writing a diary', 'A diary entry is the easiest place to practice past tenses.'],
      ['Word families', 'Word order', undefined],
    ].sort())
    expect(atomsStore.historyResets).toBe(1)
    expect((await db.loadSessions()).find((s) => s.id === imported.id)).toMatchObject({ title: imported.title, pinned: false })
  })

  it('importing the same file twice gives two independent sessions', async () => {
    await seededStores()
    const path = join(dir, 'w.kavri.json')
    host.dialogAnswers.push(path, path, path)
    await exportSession('guide-welcome')
    await importSession(new PlainAtoms())
    await importSession(new PlainAtoms())
    expect(count('sessions')).toBe(8)
    expect(count('atoms')).toBe(75 + 20)
  })

  it('places atoms without a position and stores the place they got', async () => {
    const path = join(dir, 'p.kavri.json')
    await writeFile(path, JSON.stringify({ version: 1, session: { id: 'x', title: 'P', token_count: 0, origin: 'internal' }, atoms: [
      { id: 'r', title: 'r', body: '', parent_id: null, session_id: 'x', timestamp: 1 },
      { id: 'c', title: 'c', body: '', parent_id: 'r', session_id: 'x', timestamp: 2, x: 5, y: 6 },
    ] }))
    host.dialogAnswers.push(path)
    await importSession(new PlainAtoms())
    const rows = fresh.conn.rows('SELECT title, x, y, depth FROM atoms ORDER BY title')
    expect(rows).toEqual([{ title: 'c', x: 5, y: 6, depth: 1 }, { title: 'r', x: 1000, y: 0, depth: 0 }])
  })

  it('with the atoms store, an atom without a position is placed by the placement rules', async () => {
    const path = join(dir, 'q.kavri.json')
    await writeFile(path, JSON.stringify({ version: 1, session: { id: 'x', title: 'Q', token_count: 0, origin: 'internal' }, atoms: [
      { id: 'r', title: 'r', body: '', parent_id: null, session_id: 'x', timestamp: 1, x: 10, y: 20 },
      { id: 'c', title: 'c', body: '', parent_id: 'r', session_id: 'x', timestamp: 2 },
      { id: 'd', title: 'd', body: '', parent_id: null, session_id: 'x', timestamp: 3, x: 'bad', y: 4 },
    ] }))
    host.dialogAnswers.push(path)
    await seededStores()
    await importSession()
    const rows = fresh.conn.rows(`SELECT title, x, y FROM atoms WHERE title IN ('r', 'c', 'd') ORDER BY title`)
    // c and d (no usable position) are one batch with two roots of different parents: below r, one column each.
    expect(rows).toEqual([{ title: 'c', x: 60, y: 174 }, { title: 'd', x: 370, y: 174 }, { title: 'r', x: 10, y: 20 }])
  })

  // A place beyond what the canvas shows is no place: the atom lands where an atom without one does.
  it('an atom placed beyond the canvas is placed as one without a place', async () => {
    const stored: unknown[] = []
    for (const [name, far] of [['without', {}], ['beyond', { x: 1e308, y: -1e308 }]] as const) {
      fresh = await useFreshDb()
      setActivePinia(createPinia())
      const path = join(dir, `${name}.kavri.json`)
      await writeFile(path, JSON.stringify({ version: 1, session: { id: 'x', title: name, token_count: 0, origin: 'internal' }, atoms: [
        { id: 'r', title: 'r', body: '', parent_id: null, session_id: 'x', timestamp: 1, x: 10, y: 20 },
        { id: 'c', title: 'c', body: '', parent_id: 'r', session_id: 'x', timestamp: 2, ...far },
      ] }))
      host.dialogAnswers.push(path)
      await seededStores()
      await importSession()
      stored.push(fresh.conn.rows(`SELECT title, x, y FROM atoms WHERE title IN ('r', 'c') ORDER BY title`))
    }
    expect(stored[1]).toEqual(stored[0])
    // One level step (130) below its parent.
    expect(stored[0]).toEqual([{ title: 'c', x: 10, y: 150 }, { title: 'r', x: 10, y: 20 }])
  })

  it('a cancelled dialog changes nothing', async () => {
    host.dialogAnswers.push(null)
    expect(await importSession(new PlainAtoms())).toBe(false)
    expect(useSessionsStore().sessions).toEqual([])
  })

  it.each([
    ['not JSON', '{', ERR_NOT_JSON],
    ['version as text', '{"version":"1","session":{"id":"s","title":"t"},"atoms":[]}', ERR_NOT_EXPORT],
    ['bad session', '{"version":1,"session":{"id":"s"},"atoms":[]}', ERR_SESSION],
    ['bad atom', '{"version":1,"session":{"id":"s","title":"t"},"atoms":[{"id":"a","title":"t","body":"b","session_id":"s"}]}', ERR_ATOMS],
    ['bad links', '{"version":1,"session":{"id":"s","title":"t"},"atoms":[],"skiaLinks":null}', ERR_LINKS],
    ['link element without ends', '{"version":1,"session":{"id":"s","title":"t"},"atoms":[],"skiaLinks":[5]}', ERR_LINKS],
  ])('a refused file (%s) stores nothing and changes no store', async (_n, text, message) => {
    const sessions = await seededStores()
    const before = everything()
    const path = join(dir, 'bad.kavri.json')
    await writeFile(path, text)
    host.dialogAnswers.push(path)
    const atomsStore = new PlainAtoms()
    await expect(importSession(atomsStore)).rejects.toThrow(message)
    expect(everything()).toEqual(before)
    expect(sessions.sessions).toHaveLength(6)
    expect(sessions.activeSessionId).toBeNull()
    expect(atomsStore.atoms).toEqual([])
  })

  it('a failing write stores nothing and takes the session out of memory again', async () => {
    const sessions = await seededStores()
    sessions.setActive('guide-colors')
    const path = join(dir, 'c.kavri.json')
    host.dialogAnswers.push(path, path)
    await exportSession('guide-skia')
    const before = everything()
    fresh.conn.failWhen = (s) => s.query.startsWith('INSERT OR REPLACE INTO skia_links')
    const atomsStore = new PlainAtoms()
    await expect(importSession(atomsStore)).rejects.toThrow('injected failure')
    expect(everything()).toEqual(before)
    expect(sessions.sessions.map((s) => s.id).sort()).toEqual(before[0].map((r) => r.id).sort())
    expect(sessions.activeSessionId).toBe('guide-colors')
    expect(atomsStore.atoms).toEqual([])
  })

  it('links that cannot be read back after the session was stored: the import succeeds once, its links shown as written', async () => {
    const sessions = await seededStores()
    const path = join(dir, 'k.kavri.json')
    host.dialogAnswers.push(path, path)
    await exportSession('guide-skia')
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    fresh.conn.failNext((st) => st.query.startsWith('SELECT * FROM skia_links'))
    expect(await importSession(new PlainAtoms())).toBe(true)
    log.mockRestore()
    const imported = sessions.activeSession!
    expect(count('sessions')).toBe(7)
    const stored = fresh.conn.rows(`SELECT id, from_id, to_id, note FROM skia_links WHERE session_id = '${imported.id}' ORDER BY id`)
    expect(stored).toHaveLength(3)
    const shown = useSkiaStore().links.filter((l) => l.session_id === imported.id)
    expect(shown.map((l) => ({ id: l.id, from_id: l.from_id, to_id: l.to_id, note: l.note ?? null })).sort((a, b) => a.id.localeCompare(b.id))).toEqual(stored)
  })

  it('a failing write leaves nothing stored, also when the whole map was written while it waited', async () => {
    const sessions = useSessionsStore()
    const mine = makeSession({ id: 'mine' })
    await db.saveSession(mine)
    sessions.addExistingSession(mine)
    const atoms = useAtomsStore()
    atoms.addAtoms([makeAtom({ id: 'm1', session_id: 'mine', x: 0, y: 0 })])
    await db.saveAtoms([makeAtom({ id: 'm1', session_id: 'mine', x: 0, y: 0 })])
    const path = join(dir, 'w.kavri.json')
    await writeFile(path, JSON.stringify({ version: 1, session: { id: 'x', title: 'W', token_count: 0, origin: 'internal' }, atoms: [
      { id: 'r', title: 'r', body: '', parent_id: null, session_id: 'x', timestamp: 1, x: 0, y: 0 },
      { id: 'c', title: 'c', body: '', parent_id: 'r', session_id: 'x', timestamp: 2, x: 0, y: 100 },
    ], skiaLinks: [{ id: 'k', from_id: 'r', to_id: 'c', session_id: 'x' }] }))
    host.dialogAnswers.push(path)
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    // A write that fails, and the write of the whole map it starts held until the import's atoms are on the map.
    const releaseFirst = holdDatabase()
    fresh.conn.failNext((st) => st.query.startsWith('INSERT OR REPLACE INTO atoms'))
    const edit = atoms.commitAtomEdit('m1', 'Edited', '').catch(() => undefined)
    const releaseSecond = holdDatabase()
    releaseFirst()
    await edit
    const imported = importSession()
    await until(() => sessions.sessions.length === 2, 'the imported session in memory')
    fresh.conn.failWhen = (st) => st.query.startsWith('INSERT OR REPLACE INTO skia_links')
    releaseSecond()
    await expect(imported).rejects.toThrow('injected failure')
    await db.operationsEnded()
    fresh.conn.failWhen = null
    log.mockRestore()
    expect(sessions.sessions.map((s) => s.id)).toEqual(['mine'])
    expect(fresh.conn.rows('SELECT id FROM sessions')).toEqual([{ id: 'mine' }])
    expect(fresh.conn.rows('SELECT id, title FROM atoms')).toEqual([{ id: 'm1', title: 'Edited' }])
  })

  it('a failing write also takes out a link made on its atoms meanwhile: a later write of every link stores no orphan', async () => {
    const sessions = useSessionsStore()
    const skia = useSkiaStore()
    const path = join(dir, 'o.kavri.json')
    await writeFile(path, JSON.stringify({ version: 1, session: { id: 'x', title: 'O', token_count: 0, origin: 'internal' }, atoms: [
      { id: 'r', title: 'r', body: '', parent_id: null, session_id: 'x', timestamp: 1, x: 0, y: 0 },
      { id: 'c', title: 'c', body: '', parent_id: 'r', session_id: 'x', timestamp: 2, x: 0, y: 100 },
      { id: 'd', title: 'd', body: '', parent_id: 'r', session_id: 'x', timestamp: 3, x: 0, y: 200 },
    ], skiaLinks: [] }))
    host.dialogAnswers.push(path)
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const release = holdDatabase()
    const imported = importSession()
    await until(() => sessions.sessions.some((s) => s.title === 'O'), 'the imported session in memory')
    const sessionId = sessions.sessions.find((s) => s.title === 'O')!.id
    const atoms = useAtomsStore()
    const idOf = (title: string) => atoms.atoms.find((a) => a.session_id === sessionId && a.title === title)!.id
    fresh.conn.failNext((st) => st.query.startsWith('INSERT OR REPLACE INTO atoms'))
    const linked = skia.createLink(idOf('c'), idOf('d'), sessionId)
    release()
    await expect(imported).rejects.toThrow('injected failure')
    await linked
    expect(skia.links.filter((l) => l.session_id === sessionId)).toEqual([])
    // A failed link write starts a write of every link, as memory holds them.
    await db.saveSession(makeSession({ id: 'k' }))
    await db.saveAtoms([makeAtom({ id: 'k1', session_id: 'k' }), makeAtom({ id: 'k2', session_id: 'k' })])
    fresh.conn.failNext((st) => st.query.startsWith('INSERT OR REPLACE INTO skia_links'))
    await skia.createLink('k1', 'k2', 'k').catch(() => undefined)
    await until(() => fresh.conn.rows("SELECT id FROM skia_links WHERE session_id = 'k'").length === 1, 'every link written again')
    await db.operationsEnded()
    log.mockRestore()
    expect(fresh.conn.rows('SELECT session_id FROM skia_links')).toEqual([{ session_id: 'k' }])
  })

  it('a link to an atom missing from the file is dropped right after the import when the session has atoms', async () => {
    const path = join(dir, 'l.kavri.json')
    await writeFile(path, JSON.stringify({ version: 1, session: { id: 'x', title: 'L', token_count: 0, origin: 'internal' }, atoms: [
      { id: 'a', title: 'a', body: '', parent_id: null, session_id: 'x', timestamp: 1 },
      { id: 'b', title: 'b', body: '', parent_id: 'a', session_id: 'x', timestamp: 2 },
    ], skiaLinks: [{ id: 'k', from_id: 'a', to_id: guideAtomId(1, 1), session_id: 'x' }, { id: 'j', from_id: 'a', to_id: 'b', session_id: 'x', note: 'kept' }] }))
    host.dialogAnswers.push(path)
    await importSession(new PlainAtoms())
    expect(fresh.conn.rows('SELECT note FROM skia_links')).toEqual([{ note: 'kept' }])
    expect(useSkiaStore().links.map((l) => l.note)).toEqual(['kept'])
  })
})
