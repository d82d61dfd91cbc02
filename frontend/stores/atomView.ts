// The view state of the map that the atoms store holds: the active atom, the
// open card, the head of head mode, the folded atoms, the atom an insert has
// just made, the Skia layer switch, the expanded atom whose new children the
// canvas lays out next, the DeepSearch flash, the atom the canvas is asked
// to bring into view, and the atoms whose better-model retry failed. Memory
// only; nothing of it is written.
import { ref, shallowRef } from 'vue'
import { withSet, withoutIds } from './idSets'

/** The atom whose chain the canvas flashes, and when the DeepSearch started. */
export interface LightningTarget {
  atomId: string
  tick: number
}

export type AtomView = ReturnType<typeof createAtomView>

export function createAtomView() {
  const activeAtomId = ref<string | null>(null)
  const expandedAtomId = ref<string | null>(null)
  const headAtomId = ref<string | null>(null)
  const collapsedAtomIds = shallowRef<ReadonlySet<string>>(new Set())
  const insertingAtomId = ref<string | null>(null)
  const lastDeepParseParentId = ref<string | null>(null)
  const lightningTarget = shallowRef<LightningTarget | null>(null)
  const skiaActive = ref(false)
  /** The atom the user's own action has just made; the canvas brings it into view. */
  const revealAtomId = ref<string | null>(null)
  /** Unstructured atoms whose better-model retry found no structure: their cards say so, their texts stay. */
  const retryFailedIds = shallowRef<ReadonlySet<string>>(new Set())

  /**
   * Unstructured atoms whose split failed rather than found nothing (the model
   * could not be asked, or its reply not read), with the reason their cards show.
   */
  const parseFailures = shallowRef<ReadonlyMap<string, string>>(new Map())

  function markRetryFailed(id: string, failed: boolean): void {
    retryFailedIds.value = withSet(retryFailedIds.value, id, failed)
  }

  /** Sets why the atom's split failed, or clears it (null). */
  function markParseFailed(id: string, message: string | null): void {
    const now = parseFailures.value
    if (message === null ? !now.has(id) : now.get(id) === message) return
    const next = new Map(now)
    if (message === null) next.delete(id)
    else next.set(id, message)
    parseFailures.value = next
  }

  function toggleCollapse(id: string): void {
    collapsedAtomIds.value = withSet(collapsedAtomIds.value, id, !collapsedAtomIds.value.has(id))
  }

  function setActive(id: string | null): void {
    activeAtomId.value = id
    expandedAtomId.value = null
  }

  /** Opens the atom's card, or closes it when it is the open one (so null always closes). */
  function setExpanded(id: string | null): void {
    expandedAtomId.value = expandedAtomId.value === id ? null : id
  }

  function setHead(id: string): void {
    headAtomId.value = id
    setActive(id)
  }

  function clearHead(): void {
    headAtomId.value = null
  }

  /** Ends head mode; the active and open atom of the branch go with it. */
  function endHeadMode(): void {
    headAtomId.value = null
    activeAtomId.value = null
    expandedAtomId.value = null
  }

  /** Clears the pointers that name atoms leaving memory; head mode ends with its head. */
  function dropPointers(ids: ReadonlySet<string>): void {
    if (headAtomId.value !== null && ids.has(headAtomId.value)) endHeadMode()
    if (activeAtomId.value !== null && ids.has(activeAtomId.value)) activeAtomId.value = null
    if (expandedAtomId.value !== null && ids.has(expandedAtomId.value)) expandedAtomId.value = null
  }

  /** Forgets deleted atoms: the pointers that name them and their folds. */
  function forget(ids: ReadonlySet<string>): void {
    dropPointers(ids)
    collapsedAtomIds.value = withoutIds(collapsedAtomIds.value, ids)
    retryFailedIds.value = withoutIds(retryFailedIds.value, ids)
    if ([...parseFailures.value.keys()].some((id) => ids.has(id))) {
      parseFailures.value = new Map([...parseFailures.value].filter(([id]) => !ids.has(id)))
    }
  }

  /** After an undo or redo: no active, open or head atom, and no folds. */
  function clearForState(): void {
    activeAtomId.value = null
    expandedAtomId.value = null
    headAtomId.value = null
    if (collapsedAtomIds.value.size > 0) collapsedAtomIds.value = new Set()
  }

  /** Opens the card of an atom an insert has just made, which then opens its editor. */
  function openInserted(id: string): void {
    setExpanded(id)
    insertingAtomId.value = id
  }

  /** The card of the inserted atom has opened its editor. */
  function clearInsertingAtomId(): void {
    insertingAtomId.value = null
  }

  /** Turns the Skia layer on or off. */
  function toggleSkia(): void {
    skiaActive.value = !skiaActive.value
  }

  function clearLastDeepParseParentId(): void {
    lastDeepParseParentId.value = null
  }

  /** Asks the canvas to bring a newly made atom fully into view. */
  function revealAtom(id: string): void {
    revealAtomId.value = id
  }

  return {
    activeAtomId,
    expandedAtomId,
    headAtomId,
    collapsedAtomIds,
    insertingAtomId,
    lastDeepParseParentId,
    lightningTarget,
    skiaActive,
    revealAtomId,
    retryFailedIds,
    markRetryFailed,
    parseFailures,
    markParseFailed,
    toggleCollapse,
    setActive,
    setExpanded,
    setHead,
    clearHead,
    endHeadMode,
    dropPointers,
    forget,
    clearForState,
    openInserted,
    clearInsertingAtomId,
    toggleSkia,
    clearLastDeepParseParentId,
    revealAtom,
  }
}
