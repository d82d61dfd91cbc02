// The schema script: creates the four tables and brings a database of any
// earlier shape up to date. It runs at every open and changes nothing on a
// database that is already current.
import type { SqlConnection } from '../api/sql'

export const CREATE_SESSIONS =
  'CREATE TABLE IF NOT EXISTS sessions (' +
  'id TEXT PRIMARY KEY, ' +
  'title TEXT NOT NULL, ' +
  'created_at INTEGER NOT NULL, ' +
  'updated_at INTEGER NOT NULL, ' +
  'pinned INTEGER NOT NULL DEFAULT 0, ' +
  'token_count INTEGER NOT NULL DEFAULT 0, ' +
  "origin TEXT NOT NULL DEFAULT 'internal', " +
  'query TEXT, ' +
  'url TEXT' +
  ')'

export const CREATE_ATOMS =
  'CREATE TABLE IF NOT EXISTS atoms (' +
  'id TEXT PRIMARY KEY, ' +
  'title TEXT NOT NULL, ' +
  'body TEXT NOT NULL, ' +
  'parent_id TEXT, ' +
  'session_id TEXT NOT NULL, ' +
  'timestamp INTEGER NOT NULL, ' +
  'noise INTEGER NOT NULL DEFAULT 0, ' +
  'depth INTEGER NOT NULL DEFAULT 0, ' +
  "raw_content TEXT NOT NULL DEFAULT '', " +
  'children_parsed INTEGER NOT NULL DEFAULT 0, ' +
  'x REAL, ' +
  'y REAL, ' +
  'FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE' +
  ')'

export const CREATE_SKIA_LINKS =
  'CREATE TABLE IF NOT EXISTS skia_links (' +
  'id TEXT PRIMARY KEY, ' +
  'from_id TEXT NOT NULL, ' +
  'to_id TEXT NOT NULL, ' +
  'session_id TEXT NOT NULL, ' +
  'note TEXT' +
  ')'

export const CREATE_APP_META = 'CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)'

/** Columns added after the first release; each ALTER fails harmlessly once the column exists. */
export const ALTERS_BEFORE_LINKS = [
  "ALTER TABLE sessions ADD COLUMN origin TEXT NOT NULL DEFAULT 'internal'",
  'ALTER TABLE sessions ADD COLUMN query TEXT',
  'ALTER TABLE sessions ADD COLUMN url TEXT',
  'ALTER TABLE sessions ADD COLUMN subtitle TEXT',
  'ALTER TABLE atoms ADD COLUMN depth INTEGER NOT NULL DEFAULT 0',
  "ALTER TABLE atoms ADD COLUMN raw_content TEXT NOT NULL DEFAULT ''",
  'ALTER TABLE atoms ADD COLUMN children_parsed INTEGER NOT NULL DEFAULT 0',
  'ALTER TABLE atoms ADD COLUMN x REAL',
  'ALTER TABLE atoms ADD COLUMN y REAL',
  'ALTER TABLE atoms ADD COLUMN color TEXT',
]

export const ALTERS_AFTER_LINKS = [
  'ALTER TABLE skia_links ADD COLUMN note TEXT',
  'ALTER TABLE atoms ADD COLUMN cluster INTEGER NOT NULL DEFAULT 0',
  'ALTER TABLE atoms ADD COLUMN relevant INTEGER NOT NULL DEFAULT 0',
  'ALTER TABLE sessions ADD COLUMN parser_mode TEXT',
]

/** Gives every session stored without a parser mode the one its origin and content imply. */
export const BACKFILL_PARSER_MODE = [
  "UPDATE sessions SET parser_mode = 'ai' WHERE parser_mode IS NULL AND origin = 'internal'",
  "UPDATE sessions SET parser_mode = 'syntactic'\n" +
    "WHERE parser_mode IS NULL AND origin = 'extension'\n" +
    "AND EXISTS (SELECT 1 FROM atoms WHERE atoms.session_id = sessions.id AND raw_content LIKE '<%')",
  "UPDATE sessions SET parser_mode = 'semantic' WHERE parser_mode IS NULL AND origin = 'extension'",
]

/** Atoms of the retired demonstration session; its row goes with the guide seeding. */
export const DELETE_LEGACY_DEMO_ATOMS =
  "DELETE FROM atoms WHERE id IN ('demo-root','demo-navigate','demo-expand','demo-edit','demo-insert','demo-sessions','demo-noise')"

async function tolerated(db: SqlConnection, statement: string): Promise<void> {
  try {
    await db.execute(statement)
  } catch {
    // Expected on a current database (duplicate column); any real fault shows
    // up in the next statement that needs the column.
  }
}

/** Runs the schema script, one statement at a time. */
export async function runSchema(db: SqlConnection): Promise<void> {
  await db.execute(CREATE_SESSIONS)
  await db.execute(CREATE_ATOMS)
  for (const s of ALTERS_BEFORE_LINKS) await tolerated(db, s)
  await db.execute(CREATE_SKIA_LINKS)
  for (const s of ALTERS_AFTER_LINKS) await tolerated(db, s)
  for (const s of BACKFILL_PARSER_MODE) await db.execute(s)
  await db.execute(CREATE_APP_META)
  await tolerated(db, DELETE_LEGACY_DEMO_ATOMS)
}
