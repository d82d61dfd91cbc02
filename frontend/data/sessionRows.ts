// The statements that write a session's row, sent inside an operation: by the
// session operations of db.ts and by the writes of atoms that bring their
// session's row with them (atomWrites.ts).
import type { SqlConnection } from '../api/sql'
import { sessionValues, type Session } from './records'

export const SAVE_SESSION_SQL = [
  'INSERT INTO sessions (id, title, created_at, updated_at, pinned, token_count, origin, query, url, subtitle, parser_mode)',
  'VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)',
  'ON CONFLICT(id) DO UPDATE SET',
  'title = excluded.title,',
  'created_at = excluded.created_at,',
  'updated_at = excluded.updated_at,',
  'pinned = excluded.pinned,',
  'token_count = excluded.token_count,',
  'origin = excluded.origin,',
  'query = excluded.query,',
  'url = excluded.url,',
  'subtitle = excluded.subtitle,',
  'parser_mode = excluded.parser_mode',
].join('\n')

/** Inserts the session or updates its row in place (never delete + insert: that would cascade to its atoms). */
export async function sendSaveSession(db: SqlConnection, s: Session): Promise<void> {
  await db.execute(SAVE_SESSION_SQL, sessionValues(s))
}

/** Deletes the session's row (its atoms go with it) and then its links. */
export async function sendDeleteSession(db: SqlConnection, id: string): Promise<void> {
  await db.execute('DELETE FROM sessions WHERE id = $1', [id])
  await db.execute('DELETE FROM skia_links WHERE session_id = $1', [id])
}
