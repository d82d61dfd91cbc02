// A generated map for the canvas benchmark: one tree of n atoms laid out on a grid
// the way a large map looks (card columns 310 apart, rows 130 apart), with one
// branch of exactly 500 atoms right under the root (the group that is dragged)
// and cross links between distinct pairs. Deterministic, so runs compare.
import type { Atom, Session, SkiaLink } from '../frontend/data/records'
import { rng } from './sessionGenerator'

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

export function generateMap(n: number, nLinks: number, sessionId: string, seed = 13): GeneratedMap {
  if (n < GROUP_SIZE + 1) throw new Error(`a map needs more than ${GROUP_SIZE} atoms`)
  const rand = rng(seed)
  const now = Date.now()
  const session: Session = {
    id: sessionId,
    title: `Map bench ${n}`,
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
  const atoms: Atom[] = []
  const add = (id: string, title: string, parent: Atom | null, x: number, y: number) => {
    const atom: Atom = {
      id,
      title,
      body: 'Body text of a card, long enough to wrap over a few lines. '.repeat(2),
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

  const links: SkiaLink[] = []
  const seen = new Set<string>()
  while (links.length < nLinks) {
    const a = Math.floor(rand() * n)
    const b = Math.floor(rand() * n)
    const key = a < b ? `${a}:${b}` : `${b}:${a}`
    if (a === b || seen.has(key)) continue
    seen.add(key)
    links.push({
      id: `${sessionId}-link${links.length}`,
      from_id: atoms[a].id,
      to_id: atoms[b].id,
      session_id: sessionId,
      ...(links.length % 2 ? { note: 'a note on this link' } : {}),
    })
  }
  return { session, atoms, links, rootId: root.id, groupId: group[0].id }
}
