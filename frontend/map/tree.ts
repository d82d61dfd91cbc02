// The atom tree: who hangs under whom, the walks down (descendants, depth first)
// and up (ancestors, root first), the depth of each atom as drawn, and the
// renumbering of stored depths after an atom gets a new parent.
//
// Parent links are expected to form a forest. Every walk keeps a visited set,
// so an atom caught in a cycle of parent links is visited once and the walk
// ends instead of running forever.
import type { Atom } from '../data/records'

/** What a walk needs of an atom. */
export interface TreeNode {
  id: string
  parent_id: string | null
}

/** Parent id → its children, in list order; roots are not listed. */
export type ChildIndex<T extends TreeNode = Atom> = ReadonlyMap<string, readonly T[]>

/** Parent id → its children among the given atoms, in list order. Built once per operation. */
export function childrenIndex<T extends TreeNode>(atoms: readonly T[]): Map<string, T[]> {
  const index = new Map<string, T[]>()
  for (const a of atoms) {
    if (a.parent_id === null) continue
    const list = index.get(a.parent_id)
    if (list) list.push(a)
    else index.set(a.parent_id, [a])
  }
  return index
}

/** The ids some atom of the list names as its parent. */
export function parentIds(atoms: readonly TreeNode[]): Set<string> {
  const ids = new Set<string>()
  for (const a of atoms) if (a.parent_id !== null) ids.add(a.parent_id)
  return ids
}

/**
 * Visits every descendant of the atom depth first (a child, its descendants,
 * then the next child), each with its level below the atom (children 1). When
 * `visit` returns false the walk does not go below that descendant. The atom
 * itself is not visited.
 */
export function walkDescendants<T extends TreeNode>(
  id: string,
  index: ChildIndex<T>,
  visit: (atom: T, level: number) => boolean | void,
): void {
  const seen = new Set<string>([id])
  const atoms: T[] = []
  const levels: number[] = []
  const pushChildren = (parent: string, level: number) => {
    const kids = index.get(parent)
    if (!kids) return
    for (let i = kids.length - 1; i >= 0; i--) {
      atoms.push(kids[i])
      levels.push(level)
    }
  }
  pushChildren(id, 1)
  while (atoms.length > 0) {
    const a = atoms.pop()!
    const level = levels.pop()!
    if (seen.has(a.id)) continue
    seen.add(a.id)
    if (visit(a, level) !== false) pushChildren(a.id, level + 1)
  }
}

/**
 * Every descendant of the atom in the index, depth first; the atom itself is not
 * included. `descend` decides whether the walk goes below a descendant; that
 * descendant is still listed.
 */
export function descendantsOf<T extends TreeNode>(id: string, index: ChildIndex<T>, descend?: (atom: T) => boolean): T[] {
  const out: T[] = []
  walkDescendants(id, index, (a) => {
    out.push(a)
    return descend === undefined || descend(a)
  })
  return out
}

/**
 * The atom's ancestors, root first, without the atom itself. The walk stops at a
 * parent that is not among the atoms; an atom that is not found has none.
 */
export function ancestorsOf<T extends TreeNode>(id: string, byId: ReadonlyMap<string, T>): T[] {
  const out: T[] = []
  const start = byId.get(id)
  if (!start) return out
  const seen = new Set<string>([start.id])
  let parentId = start.parent_id
  while (parentId !== null && !seen.has(parentId)) {
    const parent = byId.get(parentId)
    if (!parent) break
    seen.add(parent.id)
    out.push(parent)
    parentId = parent.parent_id
  }
  return out.reverse()
}

/** The chain the DeepSearch flash runs along: the ids of the ancestors root first, then the atom. */
export function flashChain(id: string, byId: ReadonlyMap<string, TreeNode>): string[] {
  return [...ancestorsOf(id, byId).map((a) => a.id), id]
}

/**
 * Depth of each atom in the tree as drawn: 0 when its parent is not among the
 * atoms, else its parent's depth + 1. An atom caught in a cycle of parent links
 * counts as a root where the walk comes back to it.
 */
export function treeDepths(atoms: readonly TreeNode[]): Map<string, number> {
  const byId = new Map<string, TreeNode>()
  for (const a of atoms) byId.set(a.id, a)
  const depth = new Map<string, number>()
  for (const start of atoms) {
    if (depth.has(start.id)) continue
    const chain: TreeNode[] = []
    const onChain = new Set<string>()
    let cur: TreeNode | undefined = start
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

/**
 * Gives the atom a new parent and stored depth, and renumbers its subtree one
 * deeper per level. Changed copies go into `changed`; a record already changed
 * there is changed further.
 */
export function reparent(
  changed: Map<string, Atom>,
  index: ChildIndex,
  atom: Atom,
  parentId: string | null,
  depth: number,
): void {
  const cur = changed.get(atom.id) ?? atom
  changed.set(atom.id, { ...cur, parent_id: parentId, depth })
  walkDescendants(atom.id, index, (d, level) => {
    changed.set(d.id, { ...(changed.get(d.id) ?? d), depth: depth + level })
  })
}
