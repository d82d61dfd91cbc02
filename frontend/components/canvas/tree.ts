// The tree the map shows: which atoms of the session are on the canvas, their
// depth in the tree as drawn, and who has children. Every walk over parent
// links keeps a visited set, so a cycle in the stored links cannot loop.
import type { Atom } from '../../data/records'

export interface Point {
  x: number
  y: number
}

/** Looks an atom's place up; undefined when it has none. */
export type PositionOf = (id: string) => Point | undefined

/** A place counts only when both of its numbers are finite. */
export function finitePosition(p: Point | undefined | null): Point | undefined {
  return p && Number.isFinite(p.x) && Number.isFinite(p.y) ? p : undefined
}

/** The active session's atoms, without noise atoms unless noise is included. */
export function sessionAtomsOf(atoms: readonly Atom[], sessionId: string | null, includeNoise: boolean): Atom[] {
  if (sessionId === null) return []
  return atoms.filter((a) => a.session_id === sessionId && (includeNoise || !a.noise))
}

/** Parent id → its children among the given atoms, in list order. */
export function childrenIndex(atoms: readonly Atom[]): Map<string, Atom[]> {
  const index = new Map<string, Atom[]>()
  for (const a of atoms) {
    if (a.parent_id === null) continue
    const list = index.get(a.parent_id)
    if (list) list.push(a)
    else index.set(a.parent_id, [a])
  }
  return index
}

/** The ids some atom of the list names as its parent. */
export function parentIds(atoms: readonly Atom[]): Set<string> {
  const ids = new Set<string>()
  for (const a of atoms) if (a.parent_id !== null) ids.add(a.parent_id)
  return ids
}

/**
 * Depth of each atom in the tree as drawn: 0 when its parent is not among the
 * atoms, else its parent's depth + 1. An atom caught in a cycle of parent links
 * counts as a root where the walk comes back to it.
 */
export function treeDepths(atoms: readonly Atom[]): Map<string, number> {
  const byId = new Map<string, Atom>()
  for (const a of atoms) byId.set(a.id, a)
  const depth = new Map<string, number>()
  for (const start of atoms) {
    if (depth.has(start.id)) continue
    const chain: Atom[] = []
    const onChain = new Set<string>()
    let cur: Atom | undefined = start
    let base = -1
    while (cur) {
      const known = depth.get(cur.id)
      if (known !== undefined) {
        base = known
        break
      }
      if (onChain.has(cur.id)) break
      chain.push(cur)
      onChain.add(cur.id)
      cur = cur.parent_id === null ? undefined : byId.get(cur.parent_id)
    }
    for (let i = chain.length - 1; i >= 0; i--) depth.set(chain[i].id, ++base)
  }
  return depth
}

/** Every descendant of the atom in the index, depth first; the atom itself is not included. */
export function descendantsOf(id: string, index: ReadonlyMap<string, readonly Atom[]>): Atom[] {
  const out: Atom[] = []
  const seen = new Set<string>([id])
  const stack: Atom[] = [...(index.get(id) ?? [])].reverse()
  while (stack.length > 0) {
    const a = stack.pop()!
    if (seen.has(a.id)) continue
    seen.add(a.id)
    out.push(a)
    const kids = index.get(a.id)
    if (kids) for (let i = kids.length - 1; i >= 0; i--) stack.push(kids[i])
  }
  return out
}

/**
 * The atoms drawn: in head mode the head and its descendants (folds are not
 * applied; nothing when the head is not among the atoms); otherwise every atom
 * except the descendants of folded atoms.
 */
export function shownAtomsOf(
  atoms: readonly Atom[],
  index: ReadonlyMap<string, readonly Atom[]>,
  headId: string | null,
  collapsed: ReadonlySet<string>,
): Atom[] {
  if (headId !== null) {
    const head = atoms.find((a) => a.id === headId)
    return head ? [head, ...descendantsOf(head.id, index)] : []
  }
  if (collapsed.size === 0) return [...atoms]
  const hidden = new Set<string>()
  for (const id of collapsed) {
    if (hidden.has(id)) continue
    for (const d of descendantsOf(id, index)) hidden.add(d.id)
  }
  return atoms.filter((a) => !hidden.has(a.id))
}

/** A member of a group drag and where it stands relative to the dragged atom. */
export interface GroupMember {
  id: string
  dx: number
  dy: number
}

/**
 * The members of a group drag of the atom: all its descendants among the given
 * atoms (folded ones too), each with its offset from the atom. Atoms without a
 * place count as standing at (0, 0).
 */
export function groupMembers(id: string, index: ReadonlyMap<string, readonly Atom[]>, positionOf: PositionOf): GroupMember[] {
  const at = (i: string) => finitePosition(positionOf(i)) ?? { x: 0, y: 0 }
  const origin = at(id)
  return descendantsOf(id, index).map((a) => {
    const p = at(a.id)
    return { id: a.id, dx: p.x - origin.x, dy: p.y - origin.y }
  })
}

/** The chain the DeepSearch flash runs along: ancestors root first, then the atom. */
export function flashChain(id: string, byId: ReadonlyMap<string, Atom>): string[] {
  const chain: string[] = []
  const seen = new Set<string>()
  let cur = byId.get(id)
  while (cur && !seen.has(cur.id)) {
    seen.add(cur.id)
    chain.push(cur.id)
    cur = cur.parent_id === null ? undefined : byId.get(cur.parent_id)
  }
  if (chain.length === 0) chain.push(id)
  return chain.reverse()
}
