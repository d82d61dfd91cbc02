// The application's own clipboard: copied subtrees of atoms, kept for the rest
// of the run, and their turning back into new atoms (at a point as a new root,
// or under a chosen atom). The callers add, save and snapshot what it returns.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { v4 as uuidv4 } from 'uuid'
import { newAtom, type Atom } from '../data/records'
import { COLUMN_PITCH, LEVEL_STEP } from '../map/placement'
import { positionOf } from '../map/point'
import { childrenIndex } from '../map/tree'
import { useAtomsStore } from './atoms'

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

export const useClipboardStore = defineStore('clipboard', () => {
  const entries = shallowRef<readonly ClipboardEntry[]>([])
  const pendingDropIndex = ref<number | null>(null)
  const hasContent = computed(() => entries.value.length > 0)

  /** Appends an entry for the atom and its whole subtree (noise atoms included). */
  function copy(atomId: string): void {
    const store = useAtomsStore()
    const root = store.atoms.find((a) => a.id === atomId)
    if (!root) return
    const children = childrenIndex(store.atoms)
    const origin = positionOf(store.positions, root.id) ?? { x: 0, y: 0 }
    const list: ClipboardAtom[] = []
    const seen = new Set<string>([root.id])
    const queue: { atom: Atom; parentIndex: number | null }[] = [{ atom: root, parentIndex: null }]
    for (let head = 0; head < queue.length; head++) {
      const { atom, parentIndex } = queue[head]
      const index = list.length
      const p = positionOf(store.positions, atom.id) ?? { x: 0, y: 0 }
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
    entries.value = [...entries.value, { atoms: list, rootTitle: root.title, timestamp: Date.now() }]
  }

  function remove(index: number): void {
    if (!Number.isInteger(index) || index < 0 || index >= entries.value.length) return
    entries.value = entries.value.filter((_, i) => i !== index)
    const pending = pendingDropIndex.value
    if (pending === index) pendingDropIndex.value = null
    else if (pending !== null && pending > index) pendingDropIndex.value = pending - 1
  }

  function startDrop(index: number): void {
    pendingDropIndex.value = index
  }

  function cancelDrop(): void {
    pendingDropIndex.value = null
  }

  /** New records for an entry; the root gets `rootParent` and `rootDepth`, every atom its place from `placeOf`. */
  function build(
    entry: ClipboardEntry,
    sessionId: string,
    rootParent: string | null,
    rootDepth: number,
    placeOf: (item: ClipboardAtom) => { x: number; y: number },
  ): Atom[] {
    const now = Date.now()
    const ids = entry.atoms.map(() => uuidv4())
    return entry.atoms.map((item, i) => {
      const place = placeOf(item)
      const parentId = item.parentIndex === null ? rootParent : (ids[item.parentIndex] ?? rootParent)
      const atom = newAtom({
        id: ids[i],
        session_id: sessionId,
        title: item.title,
        body: item.body,
        parent_id: parentId,
        timestamp: now + i,
        noise: item.noise,
        depth: rootDepth + item.depth,
        raw_content: item.raw_content,
        children_parsed: item.children_parsed,
        x: place.x,
        y: place.y,
        relevant: item.relevant,
      })
      if (item.unstructured !== undefined) atom.unstructured = item.unstructured
      return atom
    })
  }

  /** The entry's atoms as a new root standing at (x, y); empty when there is no such entry. */
  function buildPasteAtoms(index: number, sessionId: string, x: number, y: number): Atom[] {
    const entry = entries.value[index]
    if (!entry) return []
    return build(entry, sessionId, null, 0, (item) => ({ x: x + item.relX, y: y + item.relY }))
  }

  /** The entry's atoms as a new child of the target; empty when the entry or the target does not exist. */
  function pasteAsChild(index: number, targetId: string, sessionId: string): Atom[] {
    const entry = entries.value[index]
    if (!entry) return []
    const store = useAtomsStore()
    const target = store.atoms.find((a) => a.id === targetId)
    if (!target) return []
    const q = positionOf(store.positions, targetId) ?? { x: 0, y: 0 }
    const kids = (childrenIndex(store.atoms).get(targetId) ?? []).filter((c) => c.id !== targetId)
    let x = q.x
    if (kids.length > 0) {
      let m = -Infinity
      for (const c of kids) m = Math.max(m, positionOf(store.positions, c.id)?.x ?? q.x)
      x = m + COLUMN_PITCH
    }
    return build(entry, sessionId, targetId, target.depth + 1, (item) => ({
      x: x + item.relX,
      y: q.y + LEVEL_STEP + item.relY,
    }))
  }

  return { entries, pendingDropIndex, hasContent, copy, remove, startDrop, cancelDrop, buildPasteAtoms, pasteAsChild }
})
