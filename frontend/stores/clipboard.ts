// The application's own clipboard: copied subtrees of atoms, kept for the rest
// of the run, and their turning back into new atoms (at a point as a new root,
// or under a chosen atom) by the clipboard rules of the map. The callers add,
// save and snapshot what it returns.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import type { Atom } from '../data/records'
import { copyEntry, planPasteAsChild, planPasteAt, type ClipboardEntry } from '../map/clipboard'
import { useAtomsStore } from './atoms'

export type { ClipboardAtom, ClipboardEntry } from '../map/clipboard'

export const useClipboardStore = defineStore('clipboard', () => {
  const entries = shallowRef<readonly ClipboardEntry[]>([])
  const pendingDropIndex = ref<number | null>(null)
  const hasContent = computed(() => entries.value.length > 0)

  /** Appends an entry for the atom and its whole subtree (noise atoms included). */
  function copy(atomId: string): void {
    const store = useAtomsStore()
    const entry = copyEntry(store.atoms, store.positions, atomId)
    if (entry) entries.value = [...entries.value, entry]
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

  /** The entry's atoms as a new root standing at (x, y); empty when there is no such entry. */
  function buildPasteAtoms(index: number, sessionId: string, x: number, y: number): Atom[] {
    const entry = entries.value[index]
    return entry ? planPasteAt(entry, sessionId, x, y) : []
  }

  /** The entry's atoms as a new child of the target; empty when the entry or the target does not exist. */
  function pasteAsChild(index: number, targetId: string, sessionId: string): Atom[] {
    const entry = entries.value[index]
    if (!entry) return []
    const store = useAtomsStore()
    return planPasteAsChild(entry, store.atoms, store.positions, targetId, sessionId)
  }

  return { entries, pendingDropIndex, hasContent, copy, remove, startDrop, cancelDrop, buildPasteAtoms, pasteAsChild }
})
