// The atoms of the open sessions and where each is drawn.
// Holds what start-up and session import need: the list, the positions map, adding
// atoms, clearing a session, and the undo base. Atoms arrive placed (stored x and y);
// one that comes without a place is put below the others in the first column.
import { defineStore } from 'pinia'
import { shallowRef } from 'vue'
import type { Atom } from '../data/records'
import type { Position } from './atomsContract'
import { useHistoryStore } from './history'

const ROW_STEP = 72

export const useAtomsStore = defineStore('atoms', () => {
  // Large lists stay shallow: they are replaced, never mutated in place.
  const atoms = shallowRef<readonly Atom[]>([])
  const positions = shallowRef<ReadonlyMap<string, Position>>(new Map())

  function addAtoms(list: Atom[]): void {
    const next = new Map(positions.value)
    let bottom = 0
    for (const p of next.values()) bottom = Math.max(bottom, p.y + ROW_STEP)
    for (const a of list) {
      if (typeof a.x === 'number' && typeof a.y === 'number') {
        next.set(a.id, { x: a.x, y: a.y })
      } else {
        a.x = 0
        a.y = bottom
        bottom += ROW_STEP
        next.set(a.id, { x: a.x, y: a.y })
      }
    }
    atoms.value = [...atoms.value, ...list]
    positions.value = next
  }

  function clearSession(sessionId: string): void {
    const gone = new Set(atoms.value.filter((a) => a.session_id === sessionId).map((a) => a.id))
    if (gone.size === 0) return
    atoms.value = atoms.value.filter((a) => !gone.has(a.id))
    const next = new Map(positions.value)
    for (const id of gone) next.delete(id)
    positions.value = next
  }

  function resetHistory(): void {
    const history = useHistoryStore()
    history.reset()
    history.push(atoms.value, positions.value)
  }

  return { atoms, positions, addAtoms, clearSession, resetHistory }
})
