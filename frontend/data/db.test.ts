import { beforeEach, describe, expect, it, vi, afterEach } from 'vitest'
import * as db from './db'
import { GUIDE_SESSIONS, guideAtomId, guideLinkId } from './guides'
import { atomChain, holdDatabase, makeAtom, makeLink, makeSession, useFreshDb, type FreshDb } from './testing/fixtures'

let fresh: FreshDb
beforeEach(async () => {
  fresh = await useFreshDb()
})
afterEach(() => {
  vi.useRealTimers()
})

const count = (table: string, where = '1') =>
  Number(fresh.conn.rows(`SELECT count(*) AS n FROM ${table} WHERE ${where}`)[0].n)

const writes = () => fresh.conn.statements().filter((s) => s.kind === 'execute')

describe('opening', () => {
  it('opens once for operations started together, running the schema once', async () => {
    await Promise.all([db.loadSessions(), db.loadAtoms('x'), db.getDb(), db.loadSkiaLinks('x')])
    expect(fresh.loads()).toBe(1)
    expect(fresh.conn.sent.filter((s) => s.query.startsWith('CREATE TABLE IF NOT EXISTS sessions'))).toHaveLength(1)
  })

  it('forgets a failed load and tries again on the next call', async () => {
    let attempts = 0
    db.setDatabaseOpener(async () => {
      if (++attempts === 1) throw new Error('cannot open')
      return fresh.conn
    })
    await expect(db.loadSessions()).rejects.toThrow('cannot open')
    await expect(db.loadSessions()).resolves.toEqual([])
    expect(attempts).toBe(2)
  })

  it('reports a failed schema to the waiting callers and does not run it again', async () => {
    fresh.conn.failWhen = (s) => s.query.includes('EXISTS app_meta')
    const results = await Promise.allSettled([db.getDb(), db.getDb()])
    expect(results.map((r) => r.status)).toEqual(['rejected', 'rejected'])
    fresh.conn.failWhen = null
    const sentBefore = fresh.conn.sent.length
    await expect(db.loadSessions()).resolves.toEqual([])
    expect(fresh.conn.sent.length).toBe(sentBefore + 1)
    expect(fresh.loads()).toBe(1)
  })
})

describe('a failed open reaches every operation waiting on it', () => {
  it.each([
    ['the load', 'load'],
    ['the schema script', 'schema'],
  ])('%s fails: every operation started meanwhile receives that failure', async (_label, stage) => {
    let loads = 0
    db.setDatabaseOpener(async () => {
      loads++
      if (stage === 'load' && loads === 1) throw new Error('cannot open kavri.db')
      return fresh.conn
    })
    if (stage === 'schema') {
      fresh.conn.failWhen = (s) => s.query.includes('EXISTS app_meta')
    }
    const results = await Promise.allSettled([
      db.saveSession(makeSession()),
      db.loadSessions(),
      db.loadAtoms('s1'),
      db.saveAtomPosition('a1', 1, 2),
      db.loadSkiaLinks('s1'),
    ])
    expect(results.map((r) => r.status)).toEqual(['rejected', 'rejected', 'rejected', 'rejected', 'rejected'])
    const reasons = results.map((r) => (r.status === 'rejected' ? String(r.reason) : ''))
    expect(new Set(reasons).size).toBe(1)
    expect(loads).toBe(1)
    fresh.conn.failWhen = null
    // The next call after the failure may go on: a new load after a failed
    // load, the already loaded connection after a failed schema script.
    await expect(db.loadSessions()).resolves.toEqual([])
    expect(loads).toBe(stage === 'load' ? 2 : 1)
  })
})

describe('sessions', () => {
  it('round-trips a session, absent and null fields mapped', async () => {
    await db.saveSession(makeSession({ id: 'a', pinned: true, parserMode: 'semantic', url: 'https://x', subtitle: undefined }))
    await db.saveSession(makeSession({ id: 'b', updated_at: 9999 }))
    const rows = await db.loadSessions()
    expect(rows).toEqual([
      { id: 'a', title: 'A session', created_at: 1000, updated_at: 2000, pinned: true, token_count: 0, origin: 'internal', query: null, url: 'https://x', subtitle: null, parserMode: 'semantic' },
      { id: 'b', title: 'A session', created_at: 1000, updated_at: 9999, pinned: false, token_count: 0, origin: 'internal', query: null, url: null, subtitle: null },
    ])
    expect('parserMode' in rows[1]).toBe(false)
  })

  it('updates an existing session in place, keeping its atoms', async () => {
    await db.saveSession(makeSession())
    await db.saveAtoms(atomChain(3))
    await db.saveSession(makeSession({ title: 'Renamed', created_at: 5, updated_at: 6, pinned: true, token_count: 12, origin: 'extension', query: 'q', url: 'u', subtitle: 's', parserMode: 'manual' }))
    expect(count('atoms')).toBe(3)
    expect(fresh.conn.rows('SELECT * FROM sessions')).toEqual([
      { id: 's1', title: 'Renamed', created_at: 5, updated_at: 6, pinned: 1, token_count: 12, origin: 'extension', query: 'q', url: 'u', subtitle: 's', parser_mode: 'manual' },
    ])
    const save = writes().find((s) => s.query.startsWith('INSERT INTO sessions'))!
    expect(save.query).toBe(db.SAVE_SESSION_SQL)
    expect(save.query).not.toMatch(/REPLACE|DELETE/)
  })

  it('rejects a session without a NOT NULL value with SQLite\'s error', async () => {
    await expect(db.saveSession(makeSession({ origin: undefined as never }))).rejects.toThrow(/NOT NULL/)
  })

  it('deleteSession removes the atoms through the cascade, links stay until deleteSkiaLinks', async () => {
    await db.saveSession(makeSession())
    await db.saveAtoms(atomChain(2))
    await db.saveSkiaLink(makeLink({ from_id: 'a0', to_id: 'a1' }))
    await db.deleteSession('s1')
    expect([count('sessions'), count('atoms'), count('skia_links')]).toEqual([0, 0, 1])
    await db.deleteSkiaLinks('s1')
    expect(count('skia_links')).toBe(0)
  })
})

describe('new atoms with their session', () => {
  it('writes the session row, then the atoms as given when the turn comes, together', async () => {
    let atoms = [makeAtom({ id: 'a1', title: 'Parsed' })]
    await db.getDb()
    const before = fresh.conn.sent.length
    const release = holdDatabase()
    const write = db.saveSessionAtoms(() => ({ session: makeSession({ title: 'Late' }), atoms }))
    atoms = [makeAtom({ id: 'a1', title: 'Edited' }), makeAtom({ id: 'a2', title: 'Added', timestamp: 2 })]
    release()
    await write
    expect(fresh.conn.sent.slice(before).map((st) => st.query.split(/\s/)[0])).toEqual(['BEGIN', 'INSERT', 'INSERT', 'COMMIT'])
    expect(fresh.conn.rows('SELECT title FROM sessions')).toEqual([{ title: 'Late' }])
    expect(fresh.conn.rows('SELECT id, title FROM atoms ORDER BY id')).toEqual([{ id: 'a1', title: 'Edited' }, { id: 'a2', title: 'Added' }])
  })

  it('writes nothing for a session that is gone; a failing atom leaves no session row', async () => {
    await db.saveSessionAtoms(() => ({ session: null, atoms: [makeAtom()] }))
    expect(count('atoms')).toBe(0)
    fresh.conn.failNext((st) => st.query.startsWith('INSERT OR REPLACE INTO atoms'))
    await expect(db.saveSessionAtoms(() => ({ session: makeSession(), atoms: [makeAtom()] }))).rejects.toThrow('injected failure')
    expect([count('sessions'), count('atoms')]).toEqual([0, 0])
  })

  it('deleteSessionWhole deletes the row, its atoms and its links, or nothing', async () => {
    await db.saveSession(makeSession())
    await db.saveAtoms([makeAtom({ id: 'a1' }), makeAtom({ id: 'a2' })])
    await db.saveSkiaLink(makeLink())
    fresh.conn.failNext((st) => st.query.startsWith('DELETE FROM skia_links'))
    await expect(db.deleteSessionWhole('s1')).rejects.toThrow('injected failure')
    expect([count('sessions'), count('atoms'), count('skia_links')]).toEqual([1, 2, 1])
    await db.deleteSessionWhole('s1')
    expect([count('sessions'), count('atoms'), count('skia_links')]).toEqual([0, 0, 0])
  })
})

describe('atoms', () => {
  beforeEach(async () => {
    await db.saveSession(makeSession())
    fresh.conn.sent.length = 0
  })

  it('maps flags, defaults and absent fields both ways', async () => {
    const a = makeAtom({ id: 'p', noise: true, children_parsed: true, cluster: true, relevant: true, x: 1.5, y: -3, color: '#112233', unstructured: true })
    const b = { id: 'q', session_id: 's1', timestamp: 2, parent_id: 'p' } as never
    await db.saveAtoms([a, b])
    expect(fresh.conn.rows("SELECT * FROM atoms WHERE id = 'q'")).toEqual([
      { id: 'q', title: '', body: '', parent_id: 'p', session_id: 's1', timestamp: 2, noise: 0, depth: 0, raw_content: '', children_parsed: 0, x: null, y: null, color: null, cluster: 0, relevant: 0 },
    ])
    const loaded = await db.loadAtoms('s1')
    const { unstructured: _u, ...stored } = a
    expect(loaded[0]).toEqual(stored)
    expect(Object.keys(loaded[1]).sort()).not.toContain('x')
    expect(loaded[1]).toMatchObject({ title: '', body: '', parent_id: 'p', noise: false })
  })

  it.each([
    [0, []],
    [1, [1]],
    [40, [40]],
    [41, [40, 1]],
    [81, [40, 40, 1]],
  ])('saveAtoms with %i atoms sends batches of %j', async (n, groups) => {
    await db.saveAtoms(atomChain(n))
    const inserts = fresh.conn.statements().filter((s) => s.query.startsWith('INSERT OR REPLACE INTO atoms'))
    expect(inserts.map((s) => s.values.length / 15)).toEqual(groups)
    for (const s of inserts) {
      const k = s.values.length / 15
      expect(s.query).toBe(db.saveAtomsStatement(k))
      expect(s.query.startsWith('INSERT OR REPLACE INTO atoms (id, title, body, parent_id, session_id, timestamp, noise, depth, raw_content, children_parsed, x, y, color, cluster, relevant)\nVALUES ($1, $2,')).toBe(true)
      expect(s.query.endsWith(`$${k * 15})`)).toBe(true)
    }
    expect(count('atoms')).toBe(n)
    const tx = fresh.conn.sent.filter((s) => /^(BEGIN|COMMIT)$/.test(s.query)).map((s) => s.query)
    expect(tx).toEqual(groups.length > 1 ? ['BEGIN', 'COMMIT'] : [])
  })

  it('sends nothing and does not even open the database for an empty list', async () => {
    const other = await useFreshDb()
    await db.saveAtoms([])
    await db.deleteAtoms([])
    expect(other.loads()).toBe(0)
  })

  it('deleteAtoms of 1,001 ids sends 500, 500 and 1 placeholders', async () => {
    await db.saveAtoms(atomChain(1001))
    fresh.conn.sent.length = 0
    await db.deleteAtoms(atomChain(1001).map((a) => a.id))
    const dels = fresh.conn.statements().filter((s) => s.query.startsWith('DELETE FROM atoms'))
    expect(dels.map((s) => s.values.length)).toEqual([500, 500, 1])
    expect(dels[2].query).toBe('DELETE FROM atoms WHERE id IN ($1)')
    expect(count('atoms')).toBe(0)
  })

  it('a batch that fails mid-write leaves nothing of the write', async () => {
    await db.saveAtoms([makeAtom({ id: 'keep' })])
    let inserts = 0
    fresh.conn.failWhen = (s) => s.query.startsWith('INSERT OR REPLACE INTO atoms') && ++inserts === 3
    await expect(db.saveAtoms(atomChain(100))).rejects.toThrow('injected failure')
    expect(fresh.conn.rows('SELECT id FROM atoms')).toEqual([{ id: 'keep' }])
    expect(fresh.conn.sent.at(-1)!.query).toBe('ROLLBACK')
  })

  it('an expansion whose parsed mark fails leaves none of its atoms stored', async () => {
    await db.saveAtoms([makeAtom({ id: 'p' })])
    fresh.conn.failWhen = (s) => s.query.startsWith('UPDATE atoms SET children_parsed')
    await expect(db.saveExpansion([makeAtom({ id: 'c', parent_id: 'p', depth: 1 })], 'p')).rejects.toThrow('injected failure')
    expect(fresh.conn.rows('SELECT id, children_parsed FROM atoms')).toEqual([{ id: 'p', children_parsed: 0 }])
  })

  it('a failing delete batch keeps every atom', async () => {
    await db.saveAtoms(atomChain(600))
    fresh.conn.failWhen = (s) => s.query.startsWith('DELETE FROM atoms') && s.values.length === 100
    await expect(db.deleteAtoms(atomChain(600).map((a) => a.id))).rejects.toThrow()
    expect(count('atoms')).toBe(600)
  })

  it.each([
    ['position', () => db.saveAtomPosition('a1', -4.25, 8), { x: -4.25, y: 8 }],
    ['colour', () => db.saveAtomColor('a1', 'rgba(1,2,3,0.5)'), { color: 'rgba(1,2,3,0.5)' }],
    ['no colour', () => db.saveAtomColor('a1', null), { color: null }],
    ['relevant', () => db.saveAtomRelevant('a1', true), { relevant: 1 }],
    ['cluster', () => db.saveAtomCluster('a1', true), { cluster: 1 }],
    ['children parsed', () => db.markChildrenParsed('a1'), { children_parsed: 1 }],
  ])('single-field update: %s', async (_n, op, expected) => {
    await db.saveAtoms([makeAtom({ color: '#000000' })])
    await op()
    expect(fresh.conn.rows("SELECT * FROM atoms WHERE id = 'a1'")[0]).toMatchObject(expected)
  })

  it('loads in timestamp order', async () => {
    await db.saveAtoms([makeAtom({ id: 'late', timestamp: 9 }), makeAtom({ id: 'early', timestamp: 1 })])
    expect((await db.loadAtoms('s1')).map((a) => a.id)).toEqual(['early', 'late'])
  })

  it('writeAtomsState deletes and writes together, or not at all', async () => {
    await db.saveAtoms(atomChain(50))
    const state = atomChain(45).map((a) => ({ ...a, title: 'undone', x: 1, y: 2 }))
    const removed = ['a45', 'a46', 'a47', 'a48', 'a49']
    fresh.conn.failWhen = (s) => s.query.startsWith('INSERT OR REPLACE') && s.values.length === 5 * 15
    await expect(db.writeAtomsState(removed, state)).rejects.toThrow()
    expect(count('atoms')).toBe(50)
    expect(count('atoms', "title = 'undone'")).toBe(0)
    fresh.conn.failWhen = null
    await db.writeAtomsState(removed, state)
    expect(count('atoms')).toBe(45)
    expect(count('atoms', "title = 'undone' AND x = 1 AND y = 2")).toBe(45)
  })
})

describe('undo and redo states written by their differences', () => {
  beforeEach(() => db.saveSession(makeSession()))

  it.each<[string, boolean, string[], string[]]>([
    // name, a failed operation before, atoms sent, atoms deleted
    ['only the changed atoms and the deleted ones, in one transaction', false, ['a1'], ['a4']],
    ['the whole state after a failed operation', true, ['a0', 'a1', 'a2', 'a3'], ['a4']],
  ])('%s', async (_name, failedBefore, sent, deleted) => {
    await db.saveAtoms(atomChain(5))
    if (failedBefore) {
      fresh.conn.failWhen = (s) => s.query.startsWith('UPDATE atoms SET relevant')
      await expect(db.saveAtomRelevant('a0', true)).rejects.toThrow()
      fresh.conn.failWhen = null
    }
    const whole = atomChain(4).map((a) => (a.id === 'a1' ? { ...a, title: 'changed' } : a))
    fresh.conn.sent.length = 0
    await db.writeAtomsChanges(['a4'], [whole[1]], () => ({ removed: [], atoms: whole }))
    const kinds = fresh.conn.sent.map((s) => s.query.split(/\s/)[0])
    expect(kinds).toEqual(['BEGIN', 'DELETE', 'INSERT', 'COMMIT'])
    expect(fresh.conn.sent[1].values).toEqual(deleted)
    expect(fresh.conn.sent[2].values.filter((_v, i) => i % 15 === 0)).toEqual(sent)
    expect(count('atoms')).toBe(4)
    expect(count('atoms', "title = 'changed'")).toBe(1)
    // Once the whole state is written, only differences are sent again.
    fresh.conn.sent.length = 0
    await db.writeAtomsChanges([], [whole[2]], () => ({ removed: [], atoms: whole }))
    const insert = fresh.conn.sent.find((s) => s.query.startsWith('INSERT'))!
    expect(insert.values.filter((_v, i) => i % 15 === 0)).toEqual(['a2'])
  })

  it('sends nothing when nothing differs', async () => {
    await db.saveAtoms(atomChain(3))
    fresh.conn.sent.length = 0
    await db.writeAtomsChanges([], [], () => ({ removed: [], atoms: atomChain(3) }))
    expect(fresh.conn.sent).toEqual([])
  })
})

describe('links', () => {
  it('saves, notes, loads and deletes links', async () => {
    await db.saveSkiaLink(makeLink({ id: 'l1', note: 'hello' }))
    await db.saveSkiaLink(makeLink({ id: 'l2', note: '' }))
    await db.saveSkiaLink(makeLink({ id: 'l3', session_id: 'other' }))
    expect(fresh.conn.rows('SELECT id, note FROM skia_links ORDER BY id')).toEqual([
      { id: 'l1', note: 'hello' },
      { id: 'l2', note: null },
      { id: 'l3', note: null },
    ])
    await db.updateSkiaLinkNote('l1', '')
    const loaded = (await db.loadSkiaLinks('s1')).sort((a, b) => a.id.localeCompare(b.id))
    expect(loaded).toEqual([
      { id: 'l1', from_id: 'a1', to_id: 'a2', session_id: 's1' },
      { id: 'l2', from_id: 'a1', to_id: 'a2', session_id: 's1' },
    ])
    await db.deleteSkiaLink('l1')
    expect((await db.loadSkiaLinks('s1')).map((l) => l.id)).toEqual(['l2'])
  })
})

describe('one operation at a time', () => {
  it('an operation started during a multi-statement write runs after it', async () => {
    await db.saveSession(makeSession())
    await db.saveAtoms([makeAtom({ id: 'z' })])
    fresh.conn.sent.length = 0
    const big = db.saveAtoms(atomChain(120))
    const move = db.saveAtomPosition('z', 5, 5)
    await Promise.all([big, move])
    const order = fresh.conn.sent.map((s) => s.query.split(/\s/)[0])
    expect(order).toEqual(['BEGIN', 'INSERT', 'INSERT', 'INSERT', 'COMMIT', 'UPDATE'])
  })

  it('a failed write does not take a later operation down with it', async () => {
    await db.saveSession(makeSession())
    fresh.conn.failWhen = (s) => s.query.startsWith('INSERT OR REPLACE INTO atoms') && s.values.length === 15
    const failing = db.saveAtoms(atomChain(41))
    const other = db.saveSession(makeSession({ id: 's2' }))
    await expect(failing).rejects.toThrow()
    await expect(other).resolves.toBeUndefined()
    expect(count('sessions')).toBe(2)
    expect(count('atoms')).toBe(0)
  })
})

describe('busy mark', () => {
  it('is on from the first operation started until the last one ends, failed ones included', async () => {
    await db.getDb()
    const seen: boolean[] = []
    const stop = db.watchBusy((busy) => seen.push(busy))
    fresh.conn.failNext()
    const first = db.saveSession(makeSession())
    const second = db.saveSession(makeSession({ id: 's2' }))
    expect(seen).toEqual([true])
    await expect(first).rejects.toThrow('injected failure')
    expect(seen).toEqual([true])
    await second
    await db.operationsEnded()
    expect(seen).toEqual([true, false])
    await db.loadSessions()
    expect(seen).toEqual([true, false, true, false])
    stop()
    await db.loadSessions()
    expect(seen).toHaveLength(4)
  })
})

describe('imported sessions', () => {
  it('stores session, atoms and links together, or nothing', async () => {
    const links = [makeLink({ id: 'k1', from_id: 'a0', to_id: 'a1' }), makeLink({ id: 'k2', from_id: 'a1', to_id: 'a2' })]
    fresh.conn.failWhen = (s) => s.query.startsWith('INSERT OR REPLACE INTO skia_links') && s.values[0] === 'k2'
    await expect(db.writeImportedSession(makeSession(), atomChain(50), links)).rejects.toThrow()
    expect([count('sessions'), count('atoms'), count('skia_links')]).toEqual([0, 0, 0])
    fresh.conn.failWhen = null
    await db.writeImportedSession(makeSession(), atomChain(50), links)
    expect([count('sessions'), count('atoms'), count('skia_links')]).toEqual([1, 50, 2])
  })
})

describe('guide seeding', () => {
  const NOW = 1_700_000_000_000

  it('seeds the six guides on a fresh database and stores the version', async () => {
    vi.useFakeTimers({ now: NOW, toFake: ['Date'] })
    expect(await db.seedGuides()).toBe(true)
    const sessions = fresh.conn.rows('SELECT * FROM sessions ORDER BY updated_at DESC')
    expect(sessions.map((s) => [s.id, s.updated_at])).toEqual(GUIDE_SESSIONS.map((g, i) => [g.id, NOW - i]))
    expect(sessions[0]).toEqual({
      id: 'guide-welcome', title: 'Guide · Welcome to Kavri', created_at: NOW, updated_at: NOW, pinned: 0, token_count: 0,
      origin: 'internal', query: null, url: null, subtitle: 'Start here', parser_mode: 'ai',
    })
    const perGuide = fresh.conn.rows('SELECT session_id, count(*) AS n FROM atoms GROUP BY session_id')
    expect(Object.fromEntries(perGuide.map((r) => [r.session_id, r.n]))).toEqual({
      'guide-welcome': 10, 'guide-shape': 13, 'guide-colors': 14, 'guide-skia': 16, 'guide-input': 11, 'guide-beyond': 11,
    })
    expect(fresh.conn.rows('SELECT * FROM app_meta')).toEqual([{ key: 'guide_version', value: '2' }])
    expect(fresh.conn.rows(`SELECT * FROM atoms WHERE id = '${guideAtomId(3, 8)}'`)).toEqual([{
      id: '00000002-0000-4000-8000-000300000008', title: 'Colors are saved',
      body: 'Color is stored with the atom: it survives restarts, undo and redo, export and import.',
      parent_id: guideAtomId(3, 2), session_id: 'guide-colors', timestamp: NOW + 8, noise: 0, depth: 2, raw_content: '',
      children_parsed: 1, x: 60, y: 340, color: 'rgba(122,26,26,0.72)', cluster: 0, relevant: 0,
    }])
    expect(fresh.conn.rows(`SELECT cluster FROM atoms WHERE cluster = 1`)).toHaveLength(1)
    expect(fresh.conn.rows(`SELECT id FROM atoms WHERE cluster = 1`)).toEqual([{ id: guideAtomId(3, 1) }])
    const links = await db.loadSkiaLinks('guide-skia')
    expect(links.sort((a, b) => a.id.localeCompare(b.id))).toEqual([
      { id: guideLinkId(4, 1), from_id: guideAtomId(4, 11), to_id: guideAtomId(4, 15), session_id: 'guide-skia', note: 'Use new words in conversation the same day you learn them.' },
      { id: guideLinkId(4, 2), from_id: guideAtomId(4, 13), to_id: guideAtomId(4, 16), session_id: 'guide-skia', note: 'A diary entry is the easiest place to practice past tenses.' },
      { id: '00000003-0000-4000-8000-000400000003', from_id: guideAtomId(4, 12), to_id: guideAtomId(4, 14), session_id: 'guide-skia' },
    ])
    expect(count('skia_links')).toBe(3)
  })

  it('depths follow the tree', async () => {
    await db.seedGuides()
    const depth = (session: string, title: string) =>
      fresh.conn.rows('SELECT depth FROM atoms WHERE session_id = $1 AND title = $2', [session, title])[0].depth
    expect(depth('guide-shape', 'Survivor')).toBe(3)
    expect(depth('guide-shape', 'Comes along')).toBe(3)
    for (const t of ['Flashcards', 'Word families', 'Verb tenses', 'Word order', 'Daily conversation', 'Writing a diary']) {
      expect(depth('guide-skia', t)).toBe(3)
    }
    expect(count('atoms', 'parent_id IS NULL')).toBe(6)
    expect(count('atoms', 'parent_id IS NULL AND depth = 0')).toBe(6)
  })

  it('does nothing on the next start', async () => {
    await db.seedGuides()
    fresh.conn.sent.length = 0
    expect(await db.seedGuides()).toBe(false)
    expect(writes()).toEqual([])
  })

  it('removes the retired demo session with its atoms and links when seeding', async () => {
    await db.getDb()
    fresh.conn.db.run("INSERT INTO sessions (id, title, created_at, updated_at) VALUES ('demo', 'Demo', 1, 1)")
    fresh.conn.db.run("INSERT INTO atoms (id, title, body, session_id, timestamp) VALUES ('d1', 'T', 'B', 'demo', 1)")
    fresh.conn.db.run("INSERT INTO skia_links (id, from_id, to_id, session_id) VALUES ('dl', 'd1', 'd1', 'demo')")
    await db.seedGuides()
    expect([count('sessions', "id = 'demo'"), count('atoms', "session_id = 'demo'"), count('skia_links', "session_id = 'demo'")]).toEqual([0, 0, 0])
  })

  it.each([['abc'], ['1'], ['']])('seeds when the stored version reads %j', async (value) => {
    await db.getDb()
    fresh.conn.db.run("INSERT INTO app_meta VALUES ('guide_version', ?)", [value])
    expect(await db.seedGuides()).toBe(true)
  })

  it('after resetGuideVersion the guides come back in their seeded state', async () => {
    await db.seedGuides()
    const seeded = fresh.conn.rows("SELECT * FROM atoms WHERE session_id LIKE 'guide-%' ORDER BY id").map(({ timestamp: _t, ...r }) => r)
    await db.saveSession(makeSession({ id: 'mine' }))
    fresh.conn.db.run("UPDATE atoms SET title = 'edited' WHERE session_id = 'guide-welcome'")
    await db.deleteSession('guide-shape')
    await db.deleteSkiaLink(guideLinkId(4, 1))
    await db.resetGuideVersion()
    expect(count('app_meta')).toBe(0)
    // A reload: the layer opens afresh.
    await useFreshDb(fresh.conn)
    expect(await db.seedGuides()).toBe(true)
    const again = fresh.conn.rows("SELECT * FROM atoms WHERE session_id LIKE 'guide-%' ORDER BY id").map(({ timestamp: _t, ...r }) => r)
    expect(again).toEqual(seeded)
    expect(count('skia_links')).toBe(3)
    expect(count('sessions')).toBe(7)
  })

  it('a failure while seeding leaves no guide and no version, and the next start seeds again', async () => {
    let atomInserts = 0
    fresh.conn.failWhen = (s) => s.query.startsWith('INSERT OR REPLACE INTO atoms') && ++atomInserts === 4
    await expect(db.seedGuides()).rejects.toThrow()
    expect([count('sessions'), count('atoms'), count('app_meta')]).toEqual([0, 0, 0])
    fresh.conn.failWhen = null
    expect(await db.seedGuides()).toBe(true)
    expect(count('sessions')).toBe(6)
  })
})
