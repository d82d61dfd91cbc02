import { describe, expect, it } from 'vitest'
import { runSchema } from './schema'
import { SqlJsConnection } from './testing/sqlJsConnection'

type Col = [name: string, type: string, notnull: number, dflt: string | null, pk: number]

const EXPECTED: Record<string, Col[]> = {
  sessions: [
    ['id', 'TEXT', 0, null, 1],
    ['title', 'TEXT', 1, null, 0],
    ['created_at', 'INTEGER', 1, null, 0],
    ['updated_at', 'INTEGER', 1, null, 0],
    ['pinned', 'INTEGER', 1, '0', 0],
    ['token_count', 'INTEGER', 1, '0', 0],
    ['origin', 'TEXT', 1, "'internal'", 0],
    ['query', 'TEXT', 0, null, 0],
    ['url', 'TEXT', 0, null, 0],
    ['subtitle', 'TEXT', 0, null, 0],
    ['parser_mode', 'TEXT', 0, null, 0],
  ],
  atoms: [
    ['id', 'TEXT', 0, null, 1],
    ['title', 'TEXT', 1, null, 0],
    ['body', 'TEXT', 1, null, 0],
    ['parent_id', 'TEXT', 0, null, 0],
    ['session_id', 'TEXT', 1, null, 0],
    ['timestamp', 'INTEGER', 1, null, 0],
    ['noise', 'INTEGER', 1, '0', 0],
    ['depth', 'INTEGER', 1, '0', 0],
    ['raw_content', 'TEXT', 1, "''", 0],
    ['children_parsed', 'INTEGER', 1, '0', 0],
    ['x', 'REAL', 0, null, 0],
    ['y', 'REAL', 0, null, 0],
    ['color', 'TEXT', 0, null, 0],
    ['cluster', 'INTEGER', 1, '0', 0],
    ['relevant', 'INTEGER', 1, '0', 0],
  ],
  skia_links: [
    ['id', 'TEXT', 0, null, 1],
    ['from_id', 'TEXT', 1, null, 0],
    ['to_id', 'TEXT', 1, null, 0],
    ['session_id', 'TEXT', 1, null, 0],
    ['note', 'TEXT', 0, null, 0],
  ],
  app_meta: [
    ['key', 'TEXT', 0, null, 1],
    ['value', 'TEXT', 1, null, 0],
  ],
}

function columns(conn: SqlJsConnection, table: string): Col[] {
  return conn
    .rows(`PRAGMA table_info(${table})`)
    .map((r) => [r.name, r.type, r.notnull, r.dflt_value, r.pk] as Col)
}

/** Every row of every table, for before/after comparisons. */
function dump(conn: SqlJsConnection) {
  return Object.fromEntries(
    Object.keys(EXPECTED).map((t) => [t, conn.rows(`SELECT * FROM ${t} ORDER BY 1`)]),
  )
}

// Shapes of databases written by earlier versions of the program.
const OLDEST_SHAPE = [
  'CREATE TABLE sessions (id TEXT PRIMARY KEY, title TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, pinned INTEGER NOT NULL DEFAULT 0, token_count INTEGER NOT NULL DEFAULT 0)',
  'CREATE TABLE atoms (id TEXT PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT NULL, parent_id TEXT, session_id TEXT NOT NULL, timestamp INTEGER NOT NULL, noise INTEGER NOT NULL DEFAULT 0, FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE)',
  "INSERT INTO sessions VALUES ('old', 'Old one', 1, 2, 1, 7)",
  "INSERT INTO atoms VALUES ('old-a', 'T', 'B', NULL, 'old', 5, 0)",
  "INSERT INTO sessions VALUES ('demo', 'Demo', 1, 1, 0, 0)",
  "INSERT INTO atoms VALUES ('demo-root', 'T', 'B', NULL, 'demo', 1, 0)",
  "INSERT INTO atoms VALUES ('demo-noise', 'T', 'B', 'demo-root', 'demo', 2, 0)",
]

const BEFORE_PARSER_MODE_SHAPE = [
  "CREATE TABLE sessions (id TEXT PRIMARY KEY, title TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, pinned INTEGER NOT NULL DEFAULT 0, token_count INTEGER NOT NULL DEFAULT 0, origin TEXT NOT NULL DEFAULT 'internal', query TEXT, url TEXT, subtitle TEXT)",
  "CREATE TABLE atoms (id TEXT PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT NULL, parent_id TEXT, session_id TEXT NOT NULL, timestamp INTEGER NOT NULL, noise INTEGER NOT NULL DEFAULT 0, depth INTEGER NOT NULL DEFAULT 0, raw_content TEXT NOT NULL DEFAULT '', children_parsed INTEGER NOT NULL DEFAULT 0, x REAL, y REAL, color TEXT, FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE)",
  'CREATE TABLE skia_links (id TEXT PRIMARY KEY, from_id TEXT NOT NULL, to_id TEXT NOT NULL, session_id TEXT NOT NULL)',
  "INSERT INTO sessions (id, title, created_at, updated_at, origin) VALUES ('int', 'I', 1, 1, 'internal')",
  "INSERT INTO sessions (id, title, created_at, updated_at, origin, url) VALUES ('html', 'H', 1, 1, 'extension', 'https://a')",
  "INSERT INTO atoms (id, title, body, session_id, timestamp, raw_content) VALUES ('h1', 'T', 'B', 'html', 1, 'plain')",
  "INSERT INTO atoms (id, title, body, session_id, timestamp, raw_content) VALUES ('h2', 'T', 'B', 'html', 2, '<section>x</section>')",
  "INSERT INTO sessions (id, title, created_at, updated_at, origin) VALUES ('text', 'T', 1, 1, 'extension')",
  "INSERT INTO atoms (id, title, body, session_id, timestamp, raw_content) VALUES ('t1', 'T', 'B', 'text', 1, 'no markup <b>')",
  "INSERT INTO sessions (id, title, created_at, updated_at, origin) VALUES ('empty', 'E', 1, 1, 'extension')",
  "INSERT INTO skia_links VALUES ('l', 'h1', 'h2', 'html')",
]

describe('schema script', () => {
  it('creates the four tables with their columns, types, defaults and keys', async () => {
    const conn = await SqlJsConnection.create()
    await runSchema(conn)
    for (const [table, cols] of Object.entries(EXPECTED)) expect(columns(conn, table), table).toEqual(cols)
    const fk = conn.rows('PRAGMA foreign_key_list(atoms)')
    expect(fk).toHaveLength(1)
    expect(fk[0]).toMatchObject({ table: 'sessions', from: 'session_id', to: 'id', on_delete: 'CASCADE' })
    for (const t of ['sessions', 'skia_links', 'app_meta']) expect(conn.rows(`PRAGMA foreign_key_list(${t})`)).toEqual([])
    const indexes = conn.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex_%'")
    expect(indexes).toEqual([])
  })

  it('sends one statement per step, tolerating only the ALTERs and the legacy delete', async () => {
    const conn = await SqlJsConnection.create()
    await runSchema(conn)
    expect(conn.sent.map((s) => s.query.split(' ')[0])).toEqual([
      'CREATE', 'CREATE', ...Array(10).fill('ALTER'), 'CREATE', ...Array(4).fill('ALTER'),
      'UPDATE', 'UPDATE', 'UPDATE', 'CREATE', 'DELETE',
    ])
    expect(conn.sent[0].query.startsWith('CREATE TABLE IF NOT EXISTS sessions (')).toBe(true)
  })

  it('changes nothing when run again on a current database', async () => {
    const conn = await SqlJsConnection.create()
    await runSchema(conn)
    conn.db.run("INSERT INTO sessions (id, title, created_at, updated_at, parser_mode) VALUES ('s', 'S', 1, 2, 'manual')")
    conn.db.run("INSERT INTO atoms (id, title, body, session_id, timestamp, x, y) VALUES ('a', 'T', 'B', 's', 3, 1.5, -2)")
    conn.db.run("INSERT INTO skia_links (id, from_id, to_id, session_id) VALUES ('l', 'a', 'a', 's')")
    const before = dump(conn)
    await runSchema(conn)
    expect(dump(conn)).toEqual(before)
    for (const t of Object.keys(EXPECTED)) expect(columns(conn, t)).toEqual(EXPECTED[t])
  })

  it('upgrades the oldest shape: adds the columns and back-fills origin and parser mode', async () => {
    const conn = await SqlJsConnection.create()
    for (const s of OLDEST_SHAPE) conn.db.run(s)
    await runSchema(conn)
    for (const [table, cols] of Object.entries(EXPECTED)) {
      expect(columns(conn, table).map((c) => c[0]).sort(), table).toEqual(cols.map((c) => c[0]).sort())
    }
    expect(conn.rows("SELECT origin, parser_mode, pinned, token_count FROM sessions WHERE id = 'old'")).toEqual([
      { origin: 'internal', parser_mode: 'ai', pinned: 1, token_count: 7 },
    ])
    expect(conn.rows("SELECT depth, raw_content, children_parsed, cluster, relevant, x, color FROM atoms WHERE id = 'old-a'")).toEqual([
      { depth: 0, raw_content: '', children_parsed: 0, cluster: 0, relevant: 0, x: null, color: null },
    ])
    // The retired demo's atoms go; its session row is left to the guide seeding.
    expect(conn.rows("SELECT id FROM atoms WHERE session_id = 'demo'")).toEqual([])
    expect(conn.rows("SELECT id FROM sessions WHERE id = 'demo'")).toHaveLength(1)
  })

  it('back-fills the parser mode of extension sessions from their content', async () => {
    const conn = await SqlJsConnection.create()
    for (const s of BEFORE_PARSER_MODE_SHAPE) conn.db.run(s)
    await runSchema(conn)
    const modes = Object.fromEntries(conn.rows('SELECT id, parser_mode FROM sessions').map((r) => [r.id, r.parser_mode]))
    expect(modes).toEqual({ int: 'ai', html: 'syntactic', text: 'semantic', empty: 'semantic' })
    expect(conn.rows('SELECT note FROM skia_links')).toEqual([{ note: null }])
  })

  it('fails the open when a CREATE fails', async () => {
    const conn = await SqlJsConnection.create()
    conn.failWhen = (s) => s.query.includes('EXISTS skia_links')
    await expect(runSchema(conn)).rejects.toThrow('injected failure')
  })

  it('deleting a session row removes its atoms but not its links', async () => {
    const conn = await SqlJsConnection.create()
    await runSchema(conn)
    conn.db.run("INSERT INTO sessions (id, title, created_at, updated_at) VALUES ('s', 'S', 1, 2)")
    conn.db.run("INSERT INTO atoms (id, title, body, session_id, timestamp) VALUES ('a', 'T', 'B', 's', 3)")
    conn.db.run("INSERT INTO skia_links (id, from_id, to_id, session_id) VALUES ('l', 'a', 'b', 's')")
    await conn.execute('DELETE FROM sessions WHERE id = $1', ['s'])
    expect(conn.rows('SELECT count(*) AS n FROM atoms')).toEqual([{ n: 0 }])
    expect(conn.rows('SELECT count(*) AS n FROM skia_links')).toEqual([{ n: 1 }])
  })
})
