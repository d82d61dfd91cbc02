// The data layer through the real window: a fresh profile gets kavri.db with
// the six guide sessions, and a session exported to a file and imported again
// comes back with new ids and the same tree. The data code runs in the page
// against the host's own SQL, dialog and file facilities; dialog answers are
// queued through the test build's answer file.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, dbSelect, freshProfile, launch } from './harness'
import { pageBundle } from './pageBundle'

type Row = Record<string, unknown>

/** The front-end's data code as one script for the page. */
const dataScript = () => pageBundle('tests/e2e/dataInPage.ts', 'kavriDataTest')

describe('data layer in the real window', () => {
  let app: App
  const dir = mkdtempSync(join(tmpdir(), 'kavri-data-'))
  const exported = join(dir, 'skia.kavri.json')

  const select = (query: string, values: unknown[] = []) => dbSelect<Row>(app, query, values)

  beforeAll(async () => {
    const answers = join(dir, 'answers.txt')
    // Export saves to the file; import opens the same file.
    writeFileSync(answers, [exported, exported].join('\n') + '\n')
    const script = await dataScript()
    app = await launch({ env: { KAVRI_TEST_DIALOG_ANSWERS: answers } })
    // The page's own start-up opens the database and seeds the guides first.
    await app.waitFor('[data-started="true"]')
    await app.execute(script)
  })
  afterAll(async () => {
    await app?.close()
    rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })
  })

  it('a fresh profile gets kavri.db with the six guide sessions', async () => {
    expect(existsSync(join(app.profile.configDir, 'kavri.db'))).toBe(true)
    const sessions = await select('SELECT id, title, parser_mode FROM sessions ORDER BY updated_at DESC')
    expect(sessions.map((s) => s.id)).toEqual(['guide-welcome', 'guide-shape', 'guide-colors', 'guide-skia', 'guide-input', 'guide-beyond'])
    const counts = await select('SELECT session_id, count(*) AS n FROM atoms GROUP BY session_id ORDER BY session_id')
    expect(Object.fromEntries(counts.map((r) => [r.session_id, r.n]))).toEqual({
      'guide-beyond': 11, 'guide-colors': 14, 'guide-input': 11, 'guide-shape': 13, 'guide-skia': 16, 'guide-welcome': 10,
    })
    expect(await select('SELECT count(*) AS n FROM skia_links')).toEqual([{ n: 3 }])
    expect(await select('SELECT * FROM app_meta')).toEqual([{ key: 'guide_version', value: '2' }])
    const columns = await select("SELECT name, type FROM pragma_table_info('atoms')")
    expect(columns.map((c) => c.name)).toContain('relevant')
  })

  it('export to a file and import again gives new ids and the same tree', async () => {
    await app.execute('await window.__kavriDataTest.refreshSessions()')
    await app.execute("await window.__kavriDataTest.exportSession('guide-skia')")
    const file = JSON.parse(readFileSync(exported, 'utf8'))
    expect(file.session.id).toBe('guide-skia')
    expect(file.atoms).toHaveLength(16)

    expect(await app.execute('return await window.__kavriDataTest.importSession()')).toBe(true)
    const newId = await app.execute<string>('return window.__kavriDataTest.activeSessionId()')
    expect(newId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)

    const tree = async (session: string) => {
      const rows = await select(
        `SELECT a.id, a.title, a.depth, a.x, a.y, a.color, a.cluster, p.title AS parent
         FROM atoms a LEFT JOIN atoms p ON p.id = a.parent_id WHERE a.session_id = $1 ORDER BY a.title`,
        [session],
      )
      return rows
    }
    const before = await tree('guide-skia')
    const after = await tree(newId)
    const strip = (rows: Row[]) => rows.map(({ id: _id, ...rest }) => rest)
    expect(strip(after)).toEqual(strip(before))
    expect(after.every((a) => !before.some((b) => b.id === a.id))).toBe(true)

    const links = await select(
      `SELECT f.title AS f, t.title AS t, l.note, l.id FROM skia_links l
       JOIN atoms f ON f.id = l.from_id JOIN atoms t ON t.id = l.to_id WHERE l.session_id = $1 ORDER BY f.title`,
      [newId],
    )
    expect(links.map(({ id: _id, ...rest }) => rest)).toEqual([
      { f: 'Flashcards', t: 'Daily conversation', note: 'Use new words in conversation the same day you learn them.' },
      { f: 'Verb tenses', t: 'Writing a diary', note: 'A diary entry is the easiest place to practice past tenses.' },
      { f: 'Word families', t: 'Word order', note: null },
    ])
    expect(links.every((l) => !String(l.id).startsWith('00000003-'))).toBe(true)
    const [session] = await select('SELECT title, pinned, origin, parser_mode FROM sessions WHERE id = $1', [newId])
    expect(session).toEqual({ title: 'Guide · Skia — cross links', pinned: 0, origin: 'internal', parser_mode: 'ai' })
  })
})

describe('start-up on a profile that has its guides', () => {
  it('changes nothing on a second start', async () => {
    const profile = freshProfile()
    const snapshot = async () => {
      const app = await launch({ profile })
      try {
        await app.waitFor('[data-started="true"]')
        const db = await app.invoke<string>('plugin:sql|load', { db: 'sqlite:kavri.db' })
        const q = (query: string) => app.invoke<Row[]>('plugin:sql|select', { db, query, values: [] })
        return {
          sessions: await q('SELECT id, updated_at, created_at FROM sessions ORDER BY id'),
          atoms: await q('SELECT count(*) AS n, max(timestamp) AS t FROM atoms'),
          links: await q('SELECT id FROM skia_links ORDER BY id'),
          meta: await q('SELECT * FROM app_meta'),
        }
      } finally {
        await app.close()
      }
    }
    const first = await snapshot()
    expect(first.sessions).toHaveLength(6)
    expect(await snapshot()).toEqual(first)
  })
})
