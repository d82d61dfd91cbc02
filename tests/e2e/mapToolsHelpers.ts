// Helpers for the canvas tools end-to-end tests: a stored map the program opens at
// start, screenshots, and reads of the page.
import { type App, type Profile, dbExecute, launch } from './harness'
import { saveScreenshot } from './appHelpers'

export interface StoredAtom {
  id: string
  title: string
  parent: string | null
  x: number
  y: number
}

/** Runs one statement on the program's own database. */
export async function sql(app: App, query: string, values: unknown[] = []): Promise<void> {
  await dbExecute(app, query, values)
}

/**
 * Stores a session with the given atoms in the profile's database, as the most
 * recently updated one, so that the next start opens it. The program must have
 * started once on the profile (schema and guides in place).
 */
export async function storeSession(app: App, id: string, title: string, atoms: StoredAtom[]): Promise<void> {
  const now = Date.now() + 60_000
  await sql(
    app,
    'INSERT INTO sessions (id, title, created_at, updated_at, pinned, token_count, origin, parser_mode) VALUES ($1, $2, $3, $4, 0, 0, $5, $6)',
    [id, title, now, now, 'internal', 'manual'],
  )
  let i = 0
  for (const a of atoms) {
    await sql(
      app,
      `INSERT INTO atoms (id, title, body, parent_id, session_id, timestamp, noise, depth, raw_content, children_parsed, x, y, cluster, relevant)
       VALUES ($1, $2, $3, $4, $5, $6, 0, $7, '', 1, $8, $9, 0, 0)`,
      [a.id, a.title, `Body of ${a.title}`, a.parent, id, now + i++, a.parent === null ? 0 : 1, a.x, a.y],
    )
  }
}

/** Starts the program on a profile and waits until its start-up has run. */
export async function start(profile?: Profile): Promise<App> {
  const app = await launch(profile ? { profile } : {})
  await app.waitFor('[data-started="true"]', 30_000)
  return app
}

/** Saves a screenshot under build/screenshots/ and returns its path. */
export function screenshot(app: App, name: string): Promise<string> {
  return saveScreenshot(app, name)
}

/** Text of the first element matching the selector, or null. */
export function textOf(app: App, selector: string): Promise<string | null> {
  return app.execute<string | null>('return document.querySelector(arguments[0])?.textContent?.trim() ?? null', selector)
}

export { exists } from './appHelpers'
