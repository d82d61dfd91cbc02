// Generated maps for the canvas benchmarks. One tree of n atoms laid out on a grid
// the way a large map looks (card columns 310 apart, rows 130 apart), with one
// branch of exactly 500 atoms right under the root (the group that is dragged)
// and cross links between distinct pairs; and a map of long bonds, where every
// child stands far from its parent and the root has hundreds of children.
// Deterministic, so runs compare.
import type { Atom, Session, SkiaLink } from '../frontend/data/records'
import { crossLinks, rng } from './sessionGenerator'

export const GROUP_SIZE = 500
export const ROOT_TITLE = 'Map bench root'
export const GROUP_TITLE = 'Map bench group'
const COLUMN = 310
const ROW = 130
const GROUP_COLUMNS = 25
const OTHER_COLUMNS = 50

export interface GeneratedMap {
  session: Session
  atoms: Atom[]
  links: SkiaLink[]
  rootId: string
  groupId: string
}

function benchSession(sessionId: string, title: string): Session {
  const now = Date.now()
  return {
    id: sessionId,
    title,
    created_at: now,
    updated_at: now,
    pinned: false,
    token_count: 0,
    origin: 'internal',
    query: null,
    url: null,
    subtitle: null,
    parserMode: 'ai',
  }
}

const LONG_BODY = 'Body text of a card, long enough to wrap over a few lines. '.repeat(2)

/** Appends atoms of one session to a list, the way a stored map holds them. */
function atomMaker(atoms: Atom[], sessionId: string, body: (i: number) => string = () => LONG_BODY) {
  return (id: string, title: string, parent: Atom | null, x: number, y: number) => {
    const atom: Atom = {
      id,
      title,
      body: body(atoms.length),
      parent_id: parent ? parent.id : null,
      session_id: sessionId,
      timestamp: 1000 + atoms.length,
      noise: false,
      depth: parent ? parent.depth + 1 : 0,
      raw_content: '',
      children_parsed: true,
      x,
      y,
      cluster: false,
      relevant: atoms.length % 11 === 0,
      ...(atoms.length % 5 === 0 ? { color: 'rgba(122,26,26,0.72)' } : {}),
    }
    atoms.push(atom)
    return atom
  }
}

export function generateMap(n: number, nLinks: number, sessionId: string, seed = 13): GeneratedMap {
  if (n < GROUP_SIZE + 1) throw new Error(`a map needs more than ${GROUP_SIZE} atoms`)
  const rand = rng(seed)
  const session = benchSession(sessionId, `Map bench ${n}`)
  const atoms: Atom[] = []
  const add = atomMaker(atoms, sessionId)
  const root = add(`${sessionId}-root`, ROOT_TITLE, null, 0, 0)

  // The group: a tree of three children per atom, filled row by row below the root.
  const group: Atom[] = []
  for (let j = 0; j < GROUP_SIZE; j++) {
    const parent = j === 0 ? root : group[Math.floor((j - 1) / 3)]
    const x = (j % GROUP_COLUMNS) * COLUMN
    const y = ROW + Math.floor(j / GROUP_COLUMNS) * ROW
    group.push(add(`${sessionId}-g${j}`, j === 0 ? GROUP_TITLE : `Group atom ${j}`, parent, x, y))
  }

  // The rest, in the same kind of tree, in a block below the group.
  const top = ROW + Math.ceil(GROUP_SIZE / GROUP_COLUMNS) * ROW + 2 * ROW
  const others: Atom[] = []
  for (let k = 0; k < n - 1 - GROUP_SIZE; k++) {
    const parent = k < 3 ? root : others[Math.floor((k - 3) / 3)]
    const x = (k % OTHER_COLUMNS) * COLUMN
    const y = top + Math.floor(k / OTHER_COLUMNS) * ROW
    others.push(add(`${sessionId}-o${k}`, `Atom ${k}`, parent, x, y))
  }

  const links = crossLinks(atoms, nLinks, sessionId, rand)
  return { session, atoms, links, rootId: root.id, groupId: group[0].id }
}

/** Children of the root in the map of long bonds. */
export const FAN_CHILDREN = 400
const LONG_COLUMNS = 64

/**
 * A map whose bonds run across the whole field: n atoms on a grid of 64 columns,
 * each in a cell drawn at random, so every child stands far from its parent. The
 * root (top middle) has 400 children; every other atom hangs under an earlier
 * atom drawn at random (not the root).
 */
export function generateLongBondMap(n: number, nLinks: number, sessionId: string, seed = 17): GeneratedMap {
  if (n < FAN_CHILDREN + 2) throw new Error(`a map of long bonds needs more than ${FAN_CHILDREN + 1} atoms`)
  const rand = rng(seed)
  const session = benchSession(sessionId, `Long bonds ${n}`)
  const atoms: Atom[] = []
  const add = atomMaker(atoms, sessionId)
  const rows = Math.ceil(n / LONG_COLUMNS)
  // Every cell but the root's, in a random order.
  const rootCell = LONG_COLUMNS / 2
  const cells = Array.from({ length: rows * LONG_COLUMNS }, (_, i) => i).filter((c) => c !== rootCell)
  for (let i = cells.length - 1; i > 0; i--) {
    const j = Math.floor(rand() * (i + 1))
    ;[cells[i], cells[j]] = [cells[j], cells[i]]
  }
  const place = (cell: number) => ({ x: (cell % LONG_COLUMNS) * COLUMN, y: Math.floor(cell / LONG_COLUMNS) * ROW })
  const root = add(`${sessionId}-root`, ROOT_TITLE, null, place(rootCell).x, 0)
  for (let k = 1; k < n; k++) {
    const parent = k <= FAN_CHILDREN ? root : atoms[1 + Math.floor(rand() * (k - 1))]
    const p = place(cells[k - 1])
    add(`${sessionId}-a${k}`, k <= FAN_CHILDREN ? `Chapter ${k}` : `Atom ${k}`, parent, p.x, p.y)
  }
  const links = crossLinks(atoms, nLinks, sessionId, rand)
  return { session, atoms, links, rootId: root.id, groupId: atoms[1].id }
}

/** Columns of the wide tree. */
const WIDE_COLUMNS = 100
/** Children of every atom of the wide tree. */
const WIDE_FAN = 4

/**
 * A 4-ary tree of n atoms laid out by index on 100 columns (atom i in column
 * i mod 100 of row i div 100), one-line bodies, no links: a map stored as a user
 * would have it, whose parents stand far from their children once past the first rows.
 */
export function generateWideTreeMap(n: number, sessionId: string): GeneratedMap {
  const session = benchSession(sessionId, `Wide tree ${n}`)
  const atoms: Atom[] = []
  const add = atomMaker(atoms, sessionId, (i) => `One line of atom ${i}.`)
  for (let i = 0; i < n; i++) {
    const parent = i === 0 ? null : atoms[Math.floor((i - 1) / WIDE_FAN)]
    add(`${sessionId}-w${i}`, i === 0 ? ROOT_TITLE : `Atom ${i}`, parent, (i % WIDE_COLUMNS) * COLUMN, Math.floor(i / WIDE_COLUMNS) * ROW)
  }
  return { session, atoms, links: [], rootId: atoms[0].id, groupId: atoms[1].id }
}
