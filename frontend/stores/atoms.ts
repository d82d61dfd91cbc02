// The store "atoms": the atoms of the map in memory, where each stands on the
// field, which atom is active, open, head, folded or fanned, which are being
// expanded, and the Skia layer switch. Every change to the map goes through one
// of its operations; each writes its change through the database layer and
// records its undo step in the history store.
//
// The store is made of four parts, each in a file of its own: the records and
// places with their writes and undo states (atomRecords.ts), the view state
// (atomView.ts), the edits that apply the map's plans (atomEdits.ts) and the
// expansions (atomExpansions.ts).
import { defineStore } from 'pinia'
import { computed, watch } from 'vue'
import type { Atom } from '../data/records'
import { createAtomEdits } from './atomEdits'
import { createExpansions } from './atomExpansions'
import { createAtomRecords } from './atomRecords'
import { createAtomView } from './atomView'
import { useSaveStatusStore } from './saveStatus'
import { useSessionsStore } from './sessions'

export const useAtomsStore = defineStore('atoms', () => {
  const sessions = useSessionsStore()
  const view = createAtomView()
  const records = createAtomRecords(
    view,
    () => sessions.activeSessionId,
    (id) => sessions.sessions.find((s) => s.id === id),
    useSaveStatusStore().reporter('map'),
  )
  const edits = createAtomEdits(records, view)
  const expansions = createExpansions(records, view, edits.addErrorAtom)
  const { atoms, find, getAncestors, pushSnapshot } = records
  const { activeAtomId, headAtomId } = view

  // ---- derived -----------------------------------------------------------------

  const breadcrumb = computed<Atom[]>(() => (activeAtomId.value === null ? [] : getAncestors(activeAtomId.value)))

  const shadowAtomIds = computed<ReadonlySet<string>>(() => {
    const list = atoms.value
    const active = activeAtomId.value
    if (active === null) return new Set(list.filter((a) => a.noise).map((a) => a.id))
    const self = find(active)
    if (!self) return new Set(list.map((a) => a.id))
    const lit = new Set<string>()
    for (const a of [...getAncestors(active), self]) if (!a.noise) lit.add(a.id)
    for (const a of list) if (a.parent_id === active && !a.noise) lit.add(a.id)
    return new Set(list.filter((a) => !lit.has(a.id)).map((a) => a.id))
  })

  // Head mode belongs to one session's map: opening, making or losing the
  // active session ends it unless the head is an atom of the new one.
  watch(
    () => sessions.activeSessionId,
    (sessionId) => {
      if (headAtomId.value !== null && find(headAtomId.value)?.session_id !== sessionId) view.endHeadMode()
    },
    { flush: 'sync' },
  )

  /**
   * Writes atoms just made for a session (an answer, a captured page, a paste),
   * after the session's row, as memory holds them when the write's turn comes
   * (or as given when their session is not on screen), and once they are
   * written records one undo step, when that session is still on screen, with
   * its own history and them on its map; another session's history is left
   * alone. A failed write is logged with `failure`, records nothing, and is
   * retried by the write of the whole map. The returned promise never fails.
   */
  async function saveAddedAtoms(list: readonly Atom[], sessionId: string, failure = '[kavri:db] saveAtoms'): Promise<void> {
    try {
      await records.writeAdded(list, sessionId)
    } catch (e) {
      console.error(failure, e)
      return
    }
    if (list.some((a) => records.atomById.value.has(a.id))) pushSnapshot(sessionId)
  }

  /** Puts on the map the atoms written for the session while it was not on screen whose write has not landed yet. */
  function addUnstoredAtoms(sessionId: string): void {
    const list = records.takeUnheld(sessionId)
    if (list.length > 0) records.addAtoms(list)
  }

  return {
    // state
    atoms,
    positions: records.positions,
    activeAtomId,
    expandedAtomId: view.expandedAtomId,
    headAtomId,
    collapsedAtomIds: view.collapsedAtomIds,
    clusterAtomIds: records.clusterAtomIds,
    deepParsingIds: expansions.deepParsingIds,
    retryingIds: expansions.retryingIds,
    retryFailedIds: view.retryFailedIds,
    parseFailures: view.parseFailures,
    insertingAtomId: view.insertingAtomId,
    lastDeepParseParentId: view.lastDeepParseParentId,
    lightningTarget: view.lightningTarget,
    skiaActive: view.skiaActive,
    revealAtomId: view.revealAtomId,
    // derived
    breadcrumb,
    shadowAtomIds,
    // operations
    addAtoms: records.addAtoms,
    addLoadedAtoms: records.addLoadedAtoms,
    markLoad: records.markLoad,
    reloadSession: records.reloadSession,
    addErrorAtom: edits.addErrorAtom,
    revealAtom: view.revealAtom,
    setPositionsBatch: records.setPositionsBatch,
    settleLayout: records.settleLayout,
    useCardHeights: records.useCardHeights,
    toggleCollapse: view.toggleCollapse,
    markParseFailed: view.markParseFailed,
    toggleCluster: edits.toggleCluster,
    setActive: view.setActive,
    setExpanded: view.setExpanded,
    setHead: view.setHead,
    clearHead: view.clearHead,
    toggleRelevant: edits.toggleRelevant,
    setAtomColor: edits.setAtomColor,
    propagateColor: edits.propagateColor,
    commitAtomEdit: edits.commitAtomEdit,
    deleteAtomWithDescendants: edits.deleteAtomWithDescendants,
    deleteAtomKeepChain: edits.deleteAtomKeepChain,
    insertRootAtom: edits.insertRootAtom,
    insertAtomAbove: edits.insertAtomAbove,
    insertAtomChild: edits.insertAtomChild,
    intercalateAtom: edits.intercalateAtom,
    createIndependentAtom: edits.createIndependentAtom,
    saveAddedAtoms,
    storeSession: records.writeSession,
    deleteStoredSession: records.deleteSession,
    addUnstoredAtoms,
    deepParseAtom: expansions.deepParseAtom,
    exploreSemantic: expansions.exploreSemantic,
    exploreSyntactic: expansions.exploreSyntactic,
    expandAtomMarkdown: expansions.expandAtomMarkdown,
    expandAtomHtml: expansions.expandAtomHtml,
    retryUnstructured: expansions.retryUnstructured,
    restackExpansion: expansions.restackExpansion,
    dismissUnstructured: edits.dismissUnstructured,
    clearSession: records.clearSession,
    getAncestors,
    pushSnapshot,
    historyShown: records.historyShown,
    resetHistory: records.resetHistory,
    applySnapshot: records.applySnapshot,
    clearLastDeepParseParentId: view.clearLastDeepParseParentId,
    clearInsertingAtomId: view.clearInsertingAtomId,
    toggleSkia: view.toggleSkia,
  }
})
