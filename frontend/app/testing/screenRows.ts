// Rows of the tables as the screen shows the stores' records, worked out column
// by column here (never through the product's writers), and a few ways to
// compare them. The interleaving test expects the database to hold these.
import type { Atom, Session, SkiaLink } from '../../data/records'
import type { SqlJsConnection } from '../../data/testing/sqlJsConnection'

export type Row = Record<string, unknown>
const flag = (v: unknown): number => (v === true ? 1 : 0)
const orNull = (v: unknown): unknown => (v === undefined ? null : v)

/** The stored row of an atom as the screen shows it, standing at `place` (its card's place on the field). */
export function atomRow(a: Atom, place: { x: number; y: number } | undefined): Row {
  return {
    id: a.id,
    title: a.title,
    body: a.body,
    parent_id: orNull(a.parent_id),
    session_id: a.session_id,
    timestamp: a.timestamp,
    noise: flag(a.noise),
    depth: a.depth,
    raw_content: a.raw_content,
    children_parsed: flag(a.children_parsed),
    x: place ? place.x : orNull(a.x),
    y: place ? place.y : orNull(a.y),
    color: orNull(a.color),
    cluster: flag(a.cluster),
    relevant: flag(a.relevant),
  }
}

export function sessionRow(s: Session): Row {
  return {
    id: s.id,
    title: s.title,
    created_at: s.created_at,
    updated_at: s.updated_at,
    pinned: flag(s.pinned),
    token_count: s.token_count,
    origin: s.origin,
    query: orNull(s.query),
    url: orNull(s.url),
    subtitle: orNull(s.subtitle),
    parser_mode: orNull(s.parserMode),
  }
}

export function linkRow(l: SkiaLink): Row {
  return { id: l.id, from_id: l.from_id, to_id: l.to_id, session_id: l.session_id, note: l.note ? l.note : null }
}

export const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b)
export const sorted = (m: Map<string, Row>): Row[] => [...m.keys()].sort().map((k) => m.get(k)!)
export const byId = (rows: Row[]): Map<string, Row> => new Map(rows.map((r) => [String(r.id), r]))

export const ATOM_COLUMNS = Object.keys(atomRow({} as Atom, undefined))
export const SESSION_COLUMNS = Object.keys(sessionRow({} as Session))
export const LINK_COLUMNS = Object.keys(linkRow({} as SkiaLink))

export function insertRow(conn: SqlJsConnection, table: string, columns: string[], row: Row): void {
  conn.db.run(`INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`, columns.map((c) => row[c]))
}
