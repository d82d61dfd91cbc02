// A click on an atom: on its card, or on its box when the map is drawn far out.
// The first rule that applies: a pending paste drop pastes under the atom; on
// the Skia layer the atom becomes the link's source, or its target; otherwise
// the atom becomes active and its popup opens.
import { useAtomsStore } from '../stores/atoms'
import { useClipboardStore } from '../stores/clipboard'
import { useSessionsStore } from '../stores/sessions'
import { useSkiaStore } from '../stores/skia'
import { pasteUnder } from './paste'

export async function clickAtom(id: string): Promise<void> {
  const clipboard = useClipboardStore()
  const sessions = useSessionsStore()
  const dropIndex = clipboard.pendingDropIndex
  if (dropIndex !== null) {
    if (sessions.activeSessionId === null) return
    const entry = clipboard.entries[dropIndex]
    if (!entry) {
      clipboard.cancelDrop()
      return
    }
    try {
      await pasteUnder(entry, id)
    } catch (e) {
      console.error('[kavri:db] saveAtoms paste', e)
    }
    return
  }
  const atoms = useAtomsStore()
  if (atoms.skiaActive) {
    const skia = useSkiaStore()
    const source = skia.linkSourceId
    if (source === null) {
      skia.setLinkSource(id)
      return
    }
    if (source !== id && sessions.activeSessionId !== null) {
      skia.createLink(source, id, sessions.activeSessionId).catch((e: unknown) => console.error('[kavri:skia] createLink', e))
    }
    skia.setLinkSource(null)
    return
  }
  atoms.setActive(id)
  atoms.setExpanded(id)
}
