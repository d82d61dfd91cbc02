// Session files (".kavri.json"): writing the text, and reading it back as a
// new session. Pure functions; the dialogs and file access are in app/sessionFileIo.
//
// Reading checks and normalises the whole file before anything is stored: a
// file is either refused with one clear error, or turned into records that
// the database and the stores accept as they are. A value of the wrong kind
// or out of range (a place the canvas cannot show, a time no date holds, a
// count past what a number counts exactly) counts as missing, as a member
// the file leaves out does; a depth is kept up to the atom's depth in its
// tree.
import { PARSER_MODES, PLACE_LIMIT, TIME_LIMIT, type Atom, type Session, type SkiaLink } from './records'

export const SESSION_FILE_VERSION = 1
export const SESSION_FILE_SUFFIX = '.kavri.json'
export const SESSION_FILE_FILTERS = [{ name: 'Kavri Session', extensions: ['json'] }]

export const ERR_NOT_JSON = 'Invalid Kavri file: not valid JSON'
export const ERR_NOT_EXPORT = 'Invalid Kavri export file'
export const ERR_SESSION = 'Invalid Kavri file: malformed session'
export const ERR_ATOMS = 'Invalid Kavri file: malformed atom data'
export const ERR_LINKS = 'Invalid Kavri file: malformed links'

/** A file that Kavri refuses to import; the message says why. */
export class SessionFileError extends Error {
  constructor(message: string) {
    super(message)
    this.name = 'SessionFileError'
  }
}

export interface SessionFileContents {
  session: Session
  atoms: Atom[]
  skiaLinks: SkiaLink[]
}

// ---- writing ---------------------------------------------------------------

const SESSION_MEMBERS = [
  'id',
  'title',
  'created_at',
  'updated_at',
  'pinned',
  'token_count',
  'origin',
  'query',
  'url',
  'subtitle',
  'parserMode',
] as const

const has = (o: object, k: string) =>
  Object.prototype.hasOwnProperty.call(o, k) && (o as Record<string, unknown>)[k] !== undefined

function sessionMember(s: Session): Record<string, unknown> {
  const out: Record<string, unknown> = {}
  for (const k of SESSION_MEMBERS) {
    if (!has(s, k)) continue
    out[k] = k === 'pinned' ? s.pinned === true : s[k]
  }
  return out
}

function atomMember(a: Atom): Record<string, unknown> {
  const out: Record<string, unknown> = {
    id: a.id,
    title: a.title,
    body: a.body,
    parent_id: a.parent_id ?? null,
    session_id: a.session_id,
    timestamp: a.timestamp,
    noise: a.noise === true,
    depth: a.depth,
    raw_content: a.raw_content,
    children_parsed: a.children_parsed === true,
  }
  if (has(a, 'x')) out.x = a.x
  if (has(a, 'y')) out.y = a.y
  if (has(a, 'color')) out.color = a.color
  out.cluster = a.cluster === true
  out.relevant = a.relevant === true
  return out
}

function linkMember(l: SkiaLink): Record<string, unknown> {
  const out: Record<string, unknown> = { id: l.id, from_id: l.from_id, to_id: l.to_id, session_id: l.session_id }
  if (has(l, 'note')) out.note = l.note
  return out
}

/** The file's text: two-space JSON, members in their fixed order, no final newline. */
export function serialiseSessionFile(session: Session, atoms: readonly Atom[], links: readonly SkiaLink[]): string {
  return JSON.stringify(
    {
      version: SESSION_FILE_VERSION,
      session: sessionMember(session),
      atoms: atoms.map(atomMember),
      skiaLinks: links.map(linkMember),
    },
    null,
    2,
  )
}

/** The title with every UTF-16 unit other than A–Z, a–z, 0–9 made "_", lower-cased. */
export function sessionFileStem(title: string): string {
  return title.replace(/[^A-Za-z0-9]/g, '_').toLowerCase()
}

export function defaultSessionFileName(title: string): string {
  return sessionFileStem(title) + SESSION_FILE_SUFFIX
}

// ---- reading ---------------------------------------------------------------

type Obj = Record<string, unknown>
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v)
const isText = (v: unknown): v is string => typeof v === 'string'
const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)
/** A number within `limit` of 0 either way (so finite). */
const within = (v: unknown, limit: number): v is number => isFiniteNumber(v) && Math.abs(v) <= limit
const flag = (v: unknown): boolean => v === true || v === 1

const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/
// The alpha is digits with an optional fraction, or a bare fraction (".5"); written
// without a leading \d*\.? so that a long run of digits cannot backtrack quadratically.
const RGBA_COLOUR = /^rgba\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d+(?:\.\d+)?|\.\d+)\s*\)$/

/** True for #rrggbb and rgba(r,g,b,a) with channels 0–255 and alpha 0–1. */
export function isAtomColour(v: unknown): v is string {
  if (!isText(v)) return false
  if (HEX_COLOUR.test(v)) return true
  const m = RGBA_COLOUR.exec(v)
  if (!m) return false
  const alpha = Number(m[4])
  return [m[1], m[2], m[3]].every((c) => Number(c) <= 255) && alpha >= 0 && alpha <= 1
}

/** Checks the shape a file must have; throws the refusal for the first fault found. */
function checkShape(top: unknown): { session: Obj; atoms: Obj[]; links: Obj[] } {
  if (!isObject(top) || top.version !== SESSION_FILE_VERSION || !top.session || !Array.isArray(top.atoms)) {
    throw new SessionFileError(ERR_NOT_EXPORT)
  }
  const session = top.session
  if (!isObject(session) || !isText(session.id) || !isText(session.title)) throw new SessionFileError(ERR_SESSION)
  for (const a of top.atoms as unknown[]) {
    if (
      !isObject(a) ||
      !isText(a.id) ||
      !isText(a.title) ||
      !isText(a.body) ||
      !isText(a.session_id) ||
      !(a.parent_id === null || isText(a.parent_id))
    ) {
      throw new SessionFileError(ERR_ATOMS)
    }
  }
  let links: Obj[] = []
  if (Object.prototype.hasOwnProperty.call(top, 'skiaLinks')) {
    if (!Array.isArray(top.skiaLinks)) throw new SessionFileError(ERR_LINKS)
    for (const l of top.skiaLinks as unknown[]) {
      if (!isObject(l) || !isText(l.from_id) || !isText(l.to_id)) throw new SessionFileError(ERR_LINKS)
    }
    links = top.skiaLinks as Obj[]
  }
  return { session, atoms: top.atoms as Obj[], links }
}

function normaliseSession(f: Obj, id: string, now: number): Session {
  const session: Session = {
    id,
    title: f.title as string,
    created_at: now,
    updated_at: now,
    pinned: false,
    token_count: within(f.token_count, Number.MAX_SAFE_INTEGER) && f.token_count >= 0 ? Math.round(f.token_count) : 0,
    origin: f.origin === 'extension' ? 'extension' : 'internal',
  }
  for (const k of ['query', 'url', 'subtitle'] as const) {
    if (has(f, k)) session[k] = isText(f[k]) ? (f[k] as string) : null
  }
  if ((PARSER_MODES as readonly unknown[]).includes(f.parserMode)) session.parserMode = f.parserMode as string
  return session
}

/** Makes every atom reach a root: in each parent cycle, the member first in the list becomes a root. */
export function breakParentCycles(atoms: Atom[]): void {
  const index = new Map(atoms.map((a, i) => [a.id, i]))
  const state = new Uint8Array(atoms.length) // 0 unseen, 1 on the current path, 2 reaches a root
  for (let start = 0; start < atoms.length; start++) {
    const path: number[] = []
    let cur: number | undefined = start
    while (cur !== undefined && state[cur] === 0) {
      state[cur] = 1
      path.push(cur)
      const parent: string | null = atoms[cur].parent_id
      cur = parent === null ? undefined : index.get(parent)
    }
    if (cur !== undefined && state[cur] === 1) {
      // The cycle is the end of the path from cur on; a loop, since a cycle may be too long to spread.
      let first = cur
      for (let k = path.length - 1; path[k] !== cur; k--) first = Math.min(first, path[k])
      atoms[first].parent_id = null
    }
    for (const i of path) state[i] = 2
  }
}

function depthsFromTree(atoms: readonly Atom[]): Map<string, number> {
  const byId = new Map(atoms.map((a) => [a.id, a]))
  const depths = new Map<string, number>()
  const depthOf = (a: Atom): number => {
    const chain: Atom[] = []
    let cur: Atom | undefined = a
    while (cur && !depths.has(cur.id)) {
      chain.push(cur)
      cur = cur.parent_id === null ? undefined : byId.get(cur.parent_id)
    }
    let d = cur ? depths.get(cur.id)! + 1 : 0
    for (let i = chain.length - 1; i >= 0; i--) depths.set(chain[i].id, d++)
    return depths.get(a.id)!
  }
  for (const a of atoms) depthOf(a)
  return depths
}

export interface ReadOptions {
  /** The import time (ms). */
  now: number
  /** Draws a new UUID version 4. */
  newId: () => string
}

/**
 * Reads a session file's text as a new session with new ids. Throws a
 * SessionFileError with one of the refusal texts when the file is refused.
 */
export function readSessionFileText(text: string, { now, newId }: ReadOptions): SessionFileContents {
  const body = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text
  let top: unknown
  try {
    top = JSON.parse(body)
  } catch {
    throw new SessionFileError(ERR_NOT_JSON)
  }
  const file = checkShape(top)

  // An id that occurs more than once keeps its last record.
  const lastIndex = new Map<string, number>()
  file.atoms.forEach((a, i) => lastIndex.set(a.id as string, i))
  const fileAtoms = file.atoms.filter((a, i) => lastIndex.get(a.id as string) === i)

  const sessionId = newId()
  const atomIds = new Map<string, string>()
  for (const a of fileAtoms) atomIds.set(a.id as string, newId())

  const session = normaliseSession(file.session, sessionId, now)

  const atoms: Atom[] = fileAtoms.map((f, i) => {
    const parent = f.parent_id as string | null
    const atom: Atom = {
      id: atomIds.get(f.id as string)!,
      title: f.title as string,
      body: f.body as string,
      parent_id: parent !== null && parent !== '' && atomIds.has(parent) ? atomIds.get(parent)! : null,
      session_id: sessionId,
      timestamp: within(f.timestamp, TIME_LIMIT) ? Math.round(f.timestamp) : now + i,
      noise: flag(f.noise),
      depth: -1,
      raw_content: isText(f.raw_content) ? f.raw_content : '',
      children_parsed: flag(f.children_parsed),
      cluster: flag(f.cluster),
      relevant: flag(f.relevant),
    }
    // A place the canvas cannot show is no place: the atom is placed as one without it.
    if (within(f.x, PLACE_LIMIT)) atom.x = f.x
    if (within(f.y, PLACE_LIMIT)) atom.y = f.y
    if (isAtomColour(f.color)) atom.color = f.color
    return atom
  })
  breakParentCycles(atoms)
  // The file's depth is kept up to the atom's depth in the tree (a root's is 0): operations
  // may give an atom a smaller depth than its place in the tree (a nested item of a reply
  // keeps its reply parent's), never a larger one.
  const treeDepths = depthsFromTree(atoms)
  atoms.forEach((atom, i) => {
    const d = fileAtoms[i].depth
    const treeDepth = treeDepths.get(atom.id)!
    atom.depth = typeof d === 'number' && Number.isInteger(d) && d >= 0 ? Math.min(d, treeDepth) : treeDepth
  })

  // A link joins two atoms of the session: one with an end that is not an atom of the file
  // would point into another session (or nowhere) and is left out.
  const skiaLinks: SkiaLink[] = []
  const pairs = new Set<string>()
  for (const f of file.links) {
    const from = atomIds.get(f.from_id as string)
    const to = atomIds.get(f.to_id as string)
    if (from === undefined || to === undefined || from === to) continue
    const pair = from < to ? `${from}\n${to}` : `${to}\n${from}`
    if (pairs.has(pair)) continue
    pairs.add(pair)
    const link: SkiaLink = { id: newId(), from_id: from, to_id: to, session_id: sessionId }
    const note = isText(f.note) ? f.note.trim() : ''
    if (note !== '') link.note = note
    skiaLinks.push(link)
  }

  return { session, atoms, skiaLinks }
}

/** The file's text from what the text-file facility returned: text as it is, bytes decoded as UTF-8 (bad sequences become U+FFFD). */
export function decodeFileText(contents: unknown): string {
  if (typeof contents === 'string') return contents
  let bytes: Uint8Array
  if (contents instanceof Uint8Array) bytes = contents
  else if (contents instanceof ArrayBuffer) bytes = new Uint8Array(contents)
  else if (Array.isArray(contents)) bytes = Uint8Array.from(contents as number[])
  else throw new Error('The file could not be read as text')
  return new TextDecoder('utf-8').decode(bytes)
}
