// Pasting a clipboard entry into the active session: at the centre of the view
// as a new root (the clipboard tray), or under a chosen atom while a drop is
// pending (a click on a card). The pasted atoms are added, their root brought
// into view, and they are written and, once written, recorded as one undo step.
import type { Atom } from '../data/records'
import { useAtomsStore } from '../stores/atoms'
import { useClipboardStore, type ClipboardEntry } from '../stores/clipboard'
import { useSessionsStore } from '../stores/sessions'

function entryIndex(entry: ClipboardEntry): number {
  const entries = useClipboardStore().entries
  const same = entries.indexOf(entry)
  if (same >= 0) return same
  return entries.findIndex((e) => e.timestamp === entry.timestamp && e.rootTitle === entry.rootTitle)
}

async function addAndSave(pasted: Atom[], sessionId: string): Promise<void> {
  if (pasted.length === 0) return
  const atoms = useAtomsStore()
  atoms.addAtoms(pasted)
  atoms.revealAtom(pasted[0].id)
  await atoms.saveAddedAtoms(pasted, sessionId, '[kavri:db] saveAtoms paste')
}

/** Pastes the entry as a new root whose card stands at `centre` (field coordinates). */
export async function pasteAtCentre(entry: ClipboardEntry, centre: { x: number; y: number }): Promise<void> {
  const sessionId = useSessionsStore().activeSessionId
  if (sessionId === null) return
  if (!Number.isFinite(centre.x) || !Number.isFinite(centre.y)) return
  const index = entryIndex(entry)
  if (index < 0) return
  await addAndSave(useClipboardStore().buildPasteAtoms(index, sessionId, centre.x, centre.y), sessionId)
}

// A paste under an atom keeps the drop pending until it is written; a second
// one asked for meanwhile (a double click) starts nothing.
let pastingUnder = false

/**
 * Pastes the entry as a new child of the atom, then ends the pending drop.
 * Without an active session the drop stays; while an earlier paste under an
 * atom is still being written, nothing happens.
 */
export async function pasteUnder(entry: ClipboardEntry, parentId: string): Promise<void> {
  const sessionId = useSessionsStore().activeSessionId
  if (sessionId === null || pastingUnder) return
  pastingUnder = true
  try {
    const clipboard = useClipboardStore()
    const index = entryIndex(entry)
    if (index >= 0) await addAndSave(clipboard.pasteAsChild(index, parentId, sessionId), sessionId)
    clipboard.cancelDrop()
  } finally {
    pastingUnder = false
  }
}
