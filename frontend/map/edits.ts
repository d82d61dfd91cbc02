// The tree edits of the map as plans. Each takes the atoms and places it needs
// and gives back what the edit changes, without touching a store: the atoms
// it adds (each with its place in x and y), changed copies of records, moves of
// places and the ids it removes. The atoms store applies a plan: memory first,
// then its write, then its undo step.
import type { Atom } from '../data/records'
import { propagationPlan, withColor } from './colorPropagation'
import { childInsertPlace, childrenOf, insertAbovePlaces, intercalatePlaces } from './inserts'
import type { Point, PointMap, PositionMove } from './point'
import { blankAtom } from './records'
import { childrenIndex, descendantsOf, reparent } from './tree'

export interface EditPlan {
  /** New records, each with its place in x and y, in the order they are appended. */
  added: Atom[]
  /** Changed copies of records already on the map, by id. */
  changed: Map<string, Atom>
  /** Atoms on the map that move to a new place. */
  moves: PositionMove[]
  /** Atoms that leave the map. */
  removed: string[]
}

const plan = (over: Partial<EditPlan>): EditPlan => ({ added: [], changed: new Map(), moves: [], removed: [], ...over })

/** The blank atom of an insert, standing at `place`. */
function placed(atom: Atom, place: Point): Atom {
  atom.x = place.x
  atom.y = place.y
  return atom
}

/**
 * Insert above the atom: a new atom takes the atom's parent, depth and place; the
 * atom becomes its child one level deeper with its subtree renumbered, and the
 * atom and its subtree move one level down. Nothing when there is no such atom.
 */
export function planInsertAbove(atoms: readonly Atom[], positions: PointMap, id: string): EditPlan | null {
  const target = atoms.find((a) => a.id === id)
  if (!target) return null
  const children = childrenIndex(atoms)
  const { newAtom: place, moves } = insertAbovePlaces(id, children, positions)
  const atom = placed(blankAtom(target.session_id, target.parent_id, target.depth), place)
  const changed = new Map<string, Atom>()
  reparent(changed, children, target, atom.id, target.depth + 1)
  return plan({ added: [atom], changed, moves })
}

/** A new child of the atom, placed by the child rule. Nothing when there is no such atom. */
export function planInsertChild(atoms: readonly Atom[], positions: PointMap, id: string): EditPlan | null {
  const target = atoms.find((a) => a.id === id)
  if (!target) return null
  const atom = blankAtom(target.session_id, id, target.depth + 1)
  return plan({ added: [placed(atom, childInsertPlace(id, childrenIndex(atoms), positions))] })
}

/**
 * Intercalate under the atom: a new child of the atom takes its children, each one
 * level deeper with its subtree renumbered; they move down with their subtrees and
 * the new atom stands centred above them. Nothing when the atom has no children.
 */
export function planIntercalate(atoms: readonly Atom[], positions: PointMap, id: string): EditPlan | null {
  const target = atoms.find((a) => a.id === id)
  if (!target) return null
  const children = childrenIndex(atoms)
  const kids = childrenOf(id, children)
  if (kids.length === 0) return null
  const { newAtom: place, moves } = intercalatePlaces(id, children, positions)
  const atom = placed(blankAtom(target.session_id, id, target.depth + 1), place)
  const changed = new Map<string, Atom>()
  for (const c of kids) reparent(changed, children, c, atom.id, c.depth + 1)
  // On a cycle of parent links the atom itself may lie below one of its children.
  changed.delete(id)
  return plan({ added: [atom], changed, moves })
}

/**
 * Delete the atom but keep its chain: its children take its parent (none for a
 * root) and its depth, their subtrees renumbered; places do not change.
 */
export function planDeleteKeepChain(atoms: readonly Atom[], id: string): EditPlan | null {
  const atom = atoms.find((a) => a.id === id)
  if (!atom) return null
  const children = childrenIndex(atoms)
  const changed = new Map<string, Atom>()
  for (const c of childrenOf(id, children)) {
    // On a cycle of parent links the child may be the atom's own parent: it becomes a root.
    const parent = atom.parent_id === id || atom.parent_id === c.id ? null : atom.parent_id
    reparent(changed, children, c, parent, atom.depth)
  }
  changed.delete(id)
  return plan({ changed, removed: [id] })
}

/** Delete the atom with all its descendants (noise atoms too), depth first. */
export function planDeleteWithDescendants(atoms: readonly Atom[], id: string): EditPlan | null {
  if (!atoms.some((a) => a.id === id)) return null
  return plan({ removed: [id, ...descendantsOf(id, childrenIndex(atoms)).map((a) => a.id)] })
}

/**
 * Hand the atom's colour down to every descendant, fading by level, or clear
 * theirs when the atom has no usable colour (see propagationPlan).
 */
export function planColorPropagation(atoms: readonly Atom[], id: string): EditPlan {
  const byId = new Map(atoms.map((a) => [a.id, a]))
  const changed = new Map<string, Atom>()
  for (const c of propagationPlan(atoms, id, byId.get(id)?.color)) changed.set(c.id, withColor(byId.get(c.id)!, c.color))
  return plan({ changed })
}
