// Loaded into the real page by atoms.test.ts: the atoms store, the clipboard and
// the blank-atom and paste flows with their own stores, reachable from the test
// as window.__kavriAtomsTest. They talk to the host's own SQL facility.
import { createPinia, setActivePinia } from 'pinia'
import { createBlankAtom } from '../../frontend/app/blankAtom'
import { pasteAtCentre } from '../../frontend/app/paste'
import { loadAtoms } from '../../frontend/data/db'
import { useAtomsStore } from '../../frontend/stores/atoms'
import { useClipboardStore } from '../../frontend/stores/clipboard'
import { useHistoryStore } from '../../frontend/stores/history'
import { useSessionsStore } from '../../frontend/stores/sessions'

setActivePinia(createPinia())

/** The map as the user sees it: per title, its parent's title, depth, place and flags. */
function mapState(sessionId: string) {
  const store = useAtomsStore()
  const list = store.atoms.filter((a) => a.session_id === sessionId)
  const title = new Map(list.map((a) => [a.id, a.title]))
  return list
    .map((a) => ({
      title: a.title,
      parent: a.parent_id === null ? null : (title.get(a.parent_id) ?? '?'),
      depth: a.depth,
      place: store.positions.get(a.id) ?? null,
      color: a.color ?? null,
      cluster: a.cluster,
      relevant: a.relevant,
    }))
    .sort((a, b) => (a.title < b.title ? -1 : a.title > b.title ? 1 : (a.place?.x ?? 0) - (b.place?.x ?? 0)))
}

async function edit(id: string, title: string) {
  await useAtomsStore().commitAtomEdit(id, title, `${title} body`)
}

async function undo() {
  const snap = useHistoryStore().travel(-1)
  if (snap) await useAtomsStore().applySnapshot(snap)
}

/** Builds a small map through the store's operations, the way the canvas and the card drive it. */
async function buildMap() {
  const store = useAtomsStore()
  await createBlankAtom()
  const sessionId = useSessionsStore().activeSessionId!
  const root = store.atoms[0]
  await edit(root.id, 'Root')
  const a = store.insertAtomChild(root.id)!
  await edit(a.id, 'A')
  const b = store.insertAtomChild(root.id)!
  await edit(b.id, 'B')
  const a1 = store.insertAtomChild(a.id)!
  await edit(a1.id, 'A1')
  store.setPositionsBatch([{ id: a1.id, x: -40.5, y: 700.25 }])
  store.toggleCluster(root.id)
  const mid = store.intercalateAtom(root.id)!
  await edit(mid.id, 'Mid')
  store.toggleRelevant(b.id)
  store.setAtomColor(b.id, '#3b82f6')
  store.pushSnapshot()
  const above = store.insertAtomAbove(a1.id)!
  await edit(above.id, 'Above')
  store.deleteAtomKeepChain(above.id)
  useClipboardStore().copy(a.id)
  await pasteAtCentre(useClipboardStore().entries[0], { x: 900, y: 40 })
  store.deleteAtomWithDescendants(b.id)
  // One step back brings B back (and its colour and flag).
  await undo()
  return { sessionId, state: mapState(sessionId), steps: useHistoryStore()._stack.length }
}

/** Loads a session from the database into this page's store, as opening it does. */
async function loadMap(sessionId: string) {
  const store = useAtomsStore()
  store.clearSession(sessionId)
  store.addAtoms(await loadAtoms(sessionId))
  store.resetHistory()
  return mapState(sessionId)
}

;(window as unknown as { __kavriAtomsTest: unknown }).__kavriAtomsTest = { buildMap, loadMap }
