// The three records the front-end works with, how a new atom is made, and how
// they map to and from rows of the tables sessions, atoms and skia_links.
import { v4 as uuidv4 } from 'uuid'
import type { SqlValue } from '../api/sql'

export type ParserMode = 'ai' | 'syntactic' | 'semantic' | 'manual'
export const PARSER_MODES: readonly ParserMode[] = ['ai', 'syntactic', 'semantic', 'manual']

export type SessionOrigin = 'internal' | 'extension'

/**
 * How far from (0, 0) a place may lie on either axis. The web view lays an
 * element out at most 2^25 px (33,554,432) wide or high and cuts a larger one
 * to that; the canvas draws its field, the places with a margin around them,
 * at up to twice its size. A field whose places all lie within this distance
 * stays inside that at every zoom, so every card on it can be scrolled to.
 */
export const PLACE_LIMIT = 8_000_000

/** How far from the Unix epoch, in milliseconds, a time may lie: as far as a JavaScript date reaches. */
export const TIME_LIMIT = 8.64e15

export interface Session {
  id: string
  title: string
  created_at: number
  updated_at: number
  pinned: boolean
  token_count: number
  origin: SessionOrigin | string
  /** null after a load when the column is NULL; absent for a session made in this run without one. */
  query?: string | null
  url?: string | null
  subtitle?: string | null
  parserMode?: ParserMode | string
}

export interface Atom {
  id: string
  title: string
  body: string
  parent_id: string | null
  session_id: string
  timestamp: number
  noise: boolean
  depth: number
  raw_content: string
  children_parsed: boolean
  x?: number
  y?: number
  color?: string
  cluster: boolean
  relevant: boolean
  /** Memory only: the parse found no structure in this root. Never stored. */
  unstructured?: boolean
  /** Memory only: an atom that shows a failure (title "Error"). Never stored nor kept in the undo history. */
  error?: boolean
}

/** What a new atom is made from: its session and title, and each field in which it differs from a new atom. */
export type NewAtomFields = Pick<Atom, 'session_id' | 'title'> & Partial<Atom>

/**
 * A new atom: a fresh id, stamped now, a root at depth 0 with empty texts, not yet
 * parsed, neither noise nor fanned out nor marked relevant, without a place or a
 * colour; `fields` gives what differs.
 */
export function newAtom(fields: NewAtomFields): Atom {
  const atom: Atom = {
    id: '',
    body: '',
    parent_id: null,
    timestamp: 0,
    noise: false,
    depth: 0,
    raw_content: '',
    children_parsed: false,
    cluster: false,
    relevant: false,
    ...fields,
  }
  if (!fields.id) atom.id = uuidv4()
  if (fields.timestamp === undefined) atom.timestamp = Date.now()
  return atom
}

export interface SkiaLink {
  id: string
  from_id: string
  to_id: string
  session_id: string
  /** Absent when there is none; never an empty text. */
  note?: string
}

/** Column order of every whole-atom write. */
export const ATOM_COLUMNS = [
  'id',
  'title',
  'body',
  'parent_id',
  'session_id',
  'timestamp',
  'noise',
  'depth',
  'raw_content',
  'children_parsed',
  'x',
  'y',
  'color',
  'cluster',
  'relevant',
] as const

const flag = (v: unknown): number => (v === true ? 1 : 0)
const orNull = <T>(v: T | null | undefined): T | null => (v === undefined ? null : v)

/** Values of a sessions upsert, in column order (id … parser_mode). */
export function sessionValues(s: Session): SqlValue[] {
  return [
    s.id,
    s.title,
    s.created_at,
    s.updated_at,
    flag(s.pinned),
    s.token_count,
    s.origin,
    orNull(s.query),
    orNull(s.url),
    orNull(s.subtitle),
    orNull(s.parserMode),
  ] as SqlValue[]
}

/** Values of one atom in ATOM_COLUMNS order. */
export function atomValues(a: Partial<Atom>): SqlValue[] {
  return [
    a.id,
    a.title ?? '',
    a.body ?? '',
    orNull(a.parent_id),
    a.session_id,
    a.timestamp,
    flag(a.noise),
    a.depth ?? 0,
    a.raw_content ?? '',
    flag(a.children_parsed),
    orNull(a.x),
    orNull(a.y),
    orNull(a.color),
    flag(a.cluster),
    flag(a.relevant),
  ] as SqlValue[]
}

/** A note as it is stored: an empty text becomes NULL. */
export function noteValue(note: string | null | undefined): string | null {
  return note === undefined || note === null || note === '' ? null : note
}

export function linkValues(l: SkiaLink): SqlValue[] {
  return [l.id, l.from_id, l.to_id, l.session_id, noteValue(l.note)]
}

type Row = Record<string, unknown>

const text = (v: unknown): string | null => (v === null || v === undefined ? null : String(v))

export function rowToSession(r: Row): Session {
  const s: Session = {
    id: String(r.id),
    title: String(r.title),
    created_at: Number(r.created_at),
    updated_at: Number(r.updated_at),
    pinned: r.pinned === 1,
    token_count: Number(r.token_count),
    origin: r.origin === null || r.origin === undefined ? 'internal' : String(r.origin),
    query: text(r.query),
    url: text(r.url),
    subtitle: text(r.subtitle),
  }
  if (r.parser_mode !== null && r.parser_mode !== undefined) s.parserMode = String(r.parser_mode)
  return s
}

export function rowToAtom(r: Row): Atom {
  const a: Atom = {
    id: String(r.id),
    title: String(r.title),
    body: String(r.body),
    parent_id: text(r.parent_id),
    session_id: String(r.session_id),
    timestamp: Number(r.timestamp),
    noise: r.noise === 1,
    depth: r.depth === null || r.depth === undefined ? 0 : Number(r.depth),
    raw_content: r.raw_content === null || r.raw_content === undefined ? '' : String(r.raw_content),
    children_parsed: r.children_parsed === 1,
    cluster: r.cluster === 1,
    relevant: r.relevant === 1,
  }
  if (r.x !== null && r.x !== undefined) a.x = Number(r.x)
  if (r.y !== null && r.y !== undefined) a.y = Number(r.y)
  if (r.color !== null && r.color !== undefined) a.color = String(r.color)
  return a
}

export function rowToLink(r: Row): SkiaLink {
  const l: SkiaLink = {
    id: String(r.id),
    from_id: String(r.from_id),
    to_id: String(r.to_id),
    session_id: String(r.session_id),
  }
  if (r.note !== null && r.note !== undefined) l.note = String(r.note)
  return l
}
