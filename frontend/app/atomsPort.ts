// What the application's own flows (start-up, page import, new session, undo
// and redo) use of the atoms store.
import type { Atom } from '../data/records'
import type { Snapshot } from '../stores/history'
import type { AtomsStoreContract } from '../stores/atomsContract'
import { useAtomsStore } from '../stores/atoms'

export interface AppAtoms extends AtomsStoreContract {
  /** Makes the atom active (null: none) and closes any open popup. */
  setActive(id: string | null): void
  /** Records the present map as one undo step (of the session on screen, with its own history). */
  pushSnapshot(): void
  /** Whether the undo history is the one of the session on screen. */
  historyShown(): boolean
  /** Writes atoms just added for a session; once written, one undo step while that session is on screen with them. */
  saveAddedAtoms(list: readonly Atom[], sessionId: string, failure?: string): Promise<void>
  /** Puts a recorded state back in memory and in the database. */
  applySnapshot(snapshot: Snapshot): Promise<void>
  /** Sets why an atom's split failed (its card says so), or clears it (null). */
  markParseFailed(id: string, message: string | null): void
}

export function useAppAtoms(): AppAtoms {
  return useAtomsStore()
}
