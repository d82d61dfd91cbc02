// Which atoms offer "+", and what an expansion keeps of the atoms the pipeline
// found under an atom: a model's fallback child that only repeats the atom adds
// nothing, and a page split that gives the atom back as its first atom loses that one.
import type { Atom } from '../data/records'
import { childrenIndex, reparent } from './tree'

/**
 * Whether the card offers "+" on the atom: it has a text to split, has not been
 * expanded, has no children and is not waiting for a better-model retry.
 */
export function offersExpansion(atom: Atom, hasChildren: boolean): boolean {
  return atom.raw_content !== '' && !atom.children_parsed && !hasChildren && !atom.unstructured
}

/** Every run of white space as one blank, trimmed: how raw texts are compared. */
export function normaliseRaw(text: string): string {
  return text.replace(/\s+/g, ' ').trim()
}

/**
 * The page-hierarchy split may give back the expanded atom itself as its first atom:
 * that one is dropped, and the atoms that hung under it hang under the expanded atom,
 * one level below it, their subtrees renumbered. A lone atom is kept: it is the
 * child that shows the text of an atom the split found nothing in.
 */
export function dropRepeatedFirst(atom: Atom, found: Atom[]): Atom[] {
  if (found.length <= 1 || normaliseRaw(found[0].raw_content) !== normaliseRaw(atom.raw_content)) return found
  const dropped = found[0].id
  const rest = found.slice(1)
  const byParent = childrenIndex(rest)
  const changed = new Map<string, Atom>()
  for (const c of byParent.get(dropped) ?? []) reparent(changed, byParent, c, atom.id, atom.depth + 1)
  return rest.map((r) => changed.get(r.id) ?? r)
}

/** Whether a model's deep parse gave back only the atom's own text (its fallback child). */
export function onlyRepeats(atom: Atom, found: readonly Atom[]): boolean {
  return found.length === 1 && normaliseRaw(found[0].raw_content) === normaliseRaw(atom.raw_content)
}
