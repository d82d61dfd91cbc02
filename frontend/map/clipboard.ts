// The application's own clipboard as map rules: a copied subtree as an entry
// (its atoms breadth first, each placed relative to the copied root), and its
// turning back into new atoms, at a point as a new root or under an atom as a
// new child by the child rule of the inserts.
import { newAtom, type Atom } from '../data/records'
import { childPlace, childrenOf } from './inserts'
import { positionOf, type Point, type PointMap } from './point'
import { childrenIndex } from './tree'

/** One copied atom: its texts and flags, where it hangs in the entry and where it stands relative to the root. */
export interface ClipboardAtom {
  title: string
  body: string
  raw_content: string
  children_parsed: boolean
  noise: boolean
  relevant: boolean
  unstructured?: boolean
  /** Depth below the copied root (0 for the root). */
  depth: number
  /** Index in the entry's list of its parent; null for the root. */
  parentIndex: number | null
  relX: number
  relY: number
}

export interface ClipboardEntry {
  /** Breadth first from the copied root. */
  atoms: ClipboardAtom[]
  rootTitle: string
  /** Time of the copy in ms; identifies the entry in the tray. */
  timestamp: number
}

const ORIGIN: Point = { x: 0, y: 0 }

/**
 * The entry for the atom and its whole subtree (noise atoms included), copied
 * now; nothing when the id names no atom. An atom without a place counts as
 * standing at (0, 0).
 */
export function copyEntry(atoms: readonly Atom[], positions: PointMap, rootId: string): ClipboardEntry | null {
  const root = atoms.find((a) => a.id === rootId)
  if (!root) return null
  const children = childrenIndex(atoms)
  const origin = positionOf(positions, root.id) ?? ORIGIN
  const list: ClipboardAtom[] = []
  const seen = new Set<string>([root.id])
  const queue: { atom: Atom; parentIndex: number | null }[] = [{ atom: root, parentIndex: null }]
  for (let head = 0; head < queue.length; head++) {
    const { atom, parentIndex } = queue[head]
    const index = list.length
    const p = positionOf(positions, atom.id) ?? ORIGIN
    const item: ClipboardAtom = {
      title: atom.title,
      body: atom.body,
      raw_content: atom.raw_content,
      children_parsed: atom.children_parsed,
      noise: atom.noise,
      relevant: atom.relevant,
      depth: atom.depth - root.depth,
      parentIndex,
      relX: p.x - origin.x,
      relY: p.y - origin.y,
    }
    if (atom.unstructured !== undefined) item.unstructured = atom.unstructured
    list.push(item)
    for (const c of children.get(atom.id) ?? []) {
      if (seen.has(c.id)) continue
      seen.add(c.id)
      queue.push({ atom: c, parentIndex: index })
    }
  }
  return { atoms: list, rootTitle: root.title, timestamp: Date.now() }
}

/**
 * New records for an entry, with new ids and timestamps in entry order; the root
 * gets `rootParent` and `rootDepth`, and the entry's root is placed at `at`.
 */
function pastedAtoms(entry: ClipboardEntry, sessionId: string, rootParent: string | null, rootDepth: number, at: Point): Atom[] {
  const now = Date.now()
  const made = entry.atoms.map((item, i) => {
    const atom = newAtom({
      session_id: sessionId,
      title: item.title,
      body: item.body,
      parent_id: rootParent,
      timestamp: now + i,
      noise: item.noise,
      depth: rootDepth + item.depth,
      raw_content: item.raw_content,
      children_parsed: item.children_parsed,
      x: at.x + item.relX,
      y: at.y + item.relY,
      relevant: item.relevant,
    })
    if (item.unstructured !== undefined) atom.unstructured = item.unstructured
    return atom
  })
  entry.atoms.forEach((item, i) => {
    if (item.parentIndex !== null) made[i].parent_id = made[item.parentIndex]?.id ?? rootParent
  })
  return made
}

/** The entry's atoms as a new root standing at (x, y). */
export function planPasteAt(entry: ClipboardEntry, sessionId: string, x: number, y: number): Atom[] {
  return pastedAtoms(entry, sessionId, null, 0, { x, y })
}

/**
 * The entry's atoms as a new child of the target, its root placed by the child
 * rule from the target's place ((0, 0) when it has none); empty when the target
 * does not exist.
 */
export function planPasteAsChild(
  entry: ClipboardEntry,
  atoms: readonly Atom[],
  positions: PointMap,
  targetId: string,
  sessionId: string,
): Atom[] {
  const target = atoms.find((a) => a.id === targetId)
  if (!target) return []
  const kids = childrenOf(targetId, childrenIndex(atoms))
  const at = childPlace(positionOf(positions, targetId) ?? ORIGIN, kids, positions)
  return pastedAtoms(entry, sessionId, targetId, target.depth + 1, at)
}
