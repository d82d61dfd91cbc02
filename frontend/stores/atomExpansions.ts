// The expansions of the atoms store: the model deep parse, the chain parse
// (DeepSearch), the Markdown and page-hierarchy splits, and the better-model
// retry of an unstructured root. Each adds the new atoms under the expanded
// one, writes them together with the atom's parsed mark and records one undo
// step; the in-progress sets keep one atom from being expanded twice at the
// same time. A model call that fails leaves the atom as it was and shows an
// error atom.
//
// The writes are started as the new atoms join the map, so an undo or a
// reload that comes while they are on their way is written after them. The
// undo step is recorded only while the expanded atom's session is on screen
// with its own history and the map has not been put back to a recorded state
// meanwhile (which took the new atoms off it again).
import { shallowRef, type ShallowRef } from 'vue'
import type { Atom } from '../data/records'
import { dropRepeatedFirst, onlyRepeats } from '../map/expansionResults'
import {
  deepParseWithModel,
  expandHtml,
  expandMarkdown,
  exploreChain,
  reparseWithBetterModel,
  type ChainElement,
  type ParseContext,
} from '../parsing/pipeline'
import type { PositionMove } from '../map/point'
import type { AtomRecords } from './atomRecords'
import type { Snapshot } from './history'
import type { AtomView } from './atomView'
import { withSet } from './idSets'
import { cutWithEllipsis } from '../parsing/textCut'
import { useParserOptions } from './parserOptions'
import { useSessionsStore } from './sessions'

/** What the card of an unstructured atom says when the better-model retry found no structure either. */
export const RETRY_FAILED_TEXT = 'Sonnet could not detect structure either. Use Explore to parse manually.'

/** The longest reason a card shows: a service can answer a failure with a whole page. */
const FAILURE_CHARS = 240

/** What the card of an unstructured atom says when its split failed rather than found nothing. */
export const parseFailedText = (message: string): string => `The parser model failed: ${cutWithEllipsis(message.trim(), FAILURE_CHARS)}`

/**
 * The expansions of the store's atoms. `addErrorAtom` shows a failure in a
 * session. The sets of atoms with an expansion or a retry under way are made
 * here and handed back with the operations.
 */
export function createExpansions(records: AtomRecords, view: AtomView, addErrorAtom: (sessionId: string, error: unknown) => Atom) {
  const { find, updateAtom, replaceRecords, addAtoms, getAncestors } = records
  const { writeExpansion, historyTurn, stillRecorded, pushSnapshot, newestStep, setPositionsBatch } = records
  const { lastDeepParseParentId, lightningTarget } = view
  const deepParsingIds = shallowRef<ReadonlySet<string>>(new Set())
  const retryingIds = shallowRef<ReadonlySet<string>>(new Set())

  function markBusy(which: ShallowRef<ReadonlySet<string>>, id: string, on: boolean): void {
    which.value = withSet(which.value, id, on)
  }

  function parseContextOf(atom: Atom): ParseContext | null {
    if (atom.parent_id === null) return null
    const ancestors = getAncestors(atom.id)
    const parent = ancestors[ancestors.length - 1]
    if (!parent || parent.id !== atom.parent_id) return null
    return {
      parentTitle: parent.title,
      parentBody: parent.body,
      ancestorTitles: ancestors.slice(Math.max(0, ancestors.length - 3), ancestors.length - 1).map((a) => a.title),
    }
  }

  const canExpand = (atom: Atom | undefined): atom is Atom =>
    atom !== undefined && atom.raw_content !== '' && !atom.children_parsed && !deepParsingIds.value.has(atom.id)

  /** The shared steps of every expansion, after its guard. */
  async function runExpansion(id: string, step: (atom: Atom) => Promise<Atom[]>, filter: (atom: Atom, found: Atom[]) => Atom[]) {
    markBusy(deepParsingIds, id, true)
    try {
      const atom = find(id)!
      let found: Atom[]
      try {
        found = await step(atom)
      } catch (err) {
        // The model could not be asked (no key, a refused key, no connection):
        // the atom stays expandable and the failure is shown as an error atom.
        addErrorAtom(atom.session_id, err)
        return
      }
      const current = find(id)
      if (!current) return
      const added = filter(current, found)
      updateAtom(id, { children_parsed: true })
      addAtoms(added)
      const turn = historyTurn()
      await writeExpansion(added, current)
      // The canvas lays the new children out while they are on the map on screen,
      // in the expansion's own undo step.
      const laidOut = added.length > 0 && stillRecorded(current.session_id, turn)
      if (laidOut) lastDeepParseParentId.value = id
      pushSnapshot(current.session_id, turn)
      if (laidOut) restackStep = { id, step: newestStep() }
    } finally {
      markBusy(deepParsingIds, id, false)
    }
  }

  const keepAll = (_atom: Atom, found: Atom[]) => found

  /** The undo step of the expansion whose new children the canvas lays out next. */
  let restackStep: { id: string; step: Snapshot | undefined } | null = null

  /**
   * Stores where the canvas laid out the new children of the expanded atom
   * `id` (and moved what stands below them): part of the expansion's undo
   * step while that is the newest, so one undo takes the expansion back whole.
   */
  function restackExpansion(id: string, moves: readonly PositionMove[]): void {
    const joining = restackStep?.id === id ? restackStep.step : undefined
    restackStep = null
    setPositionsBatch(moves, joining)
  }

  async function deepParseAtom(id: string): Promise<void> {
    const atom = find(id)
    if (!canExpand(atom)) return
    const sessions = useSessionsStore()
    await runExpansion(
      id,
      (a) => deepParseWithModel(a, a.session_id, sessions.parserModeOf(a.session_id), useParserOptions(), parseContextOf(a)),
      (a, found) => (onlyRepeats(a, found) ? [] : found),
    )
  }

  function exploreSemantic(id: string): Promise<void> {
    return deepParseAtom(id)
  }

  async function exploreSyntactic(id: string): Promise<void> {
    const atom = find(id)
    if (!atom || atom.error || deepParsingIds.value.has(id)) return
    lightningTarget.value = { atomId: id, tick: Date.now() }
    const chain: ChainElement[] = getAncestors(id).map((a) => ({ title: a.title, text: a.body === '' ? a.title : a.body }))
    await runExpansion(id, (a) => exploreChain(a, chain, a.session_id, useParserOptions()), keepAll)
  }

  async function expandAtomMarkdown(id: string): Promise<void> {
    const atom = find(id)
    if (!canExpand(atom)) return
    await runExpansion(id, async (a) => expandMarkdown(a, a.session_id), keepAll)
  }

  async function expandAtomHtml(id: string): Promise<void> {
    const atom = find(id)
    if (!canExpand(atom)) return
    await runExpansion(id, async (a) => expandHtml(a, a.session_id), dropRepeatedFirst)
  }

  async function retryUnstructured(id: string): Promise<void> {
    const atom = find(id)
    if (!atom || !atom.unstructured || retryingIds.value.has(id)) return
    markBusy(retryingIds, id, true)
    view.markRetryFailed(id, false)
    view.markParseFailed(id, null)
    try {
      const mode = useSessionsStore().parserModeOf(atom.session_id)
      let failure: string | null = null
      const options = { ...useParserOptions(), onFailure: (message: string) => (failure = message) }
      const found = await reparseWithBetterModel(atom, atom.session_id, mode, options)
      const current = find(id)
      if (!current) return
      if (!found) {
        // The card says so, and why when the model could not be asked; the
        // atom's own text stays as it is, on screen and stored.
        view.markRetryFailed(id, true)
        view.markParseFailed(id, failure)
        return
      }
      // Its text stays the user's; its children and the parsed mark are written.
      const next = { ...current, children_parsed: true }
      delete next.unstructured
      replaceRecords(new Map([[id, next]]))
      addAtoms(found)
      const turn = historyTurn()
      await writeExpansion(found, current)
      pushSnapshot(current.session_id, turn)
    } finally {
      markBusy(retryingIds, id, false)
    }
  }

  return {
    deepParsingIds,
    retryingIds,
    deepParseAtom,
    exploreSemantic,
    exploreSyntactic,
    expandAtomMarkdown,
    expandAtomHtml,
    retryUnstructured,
    restackExpansion,
  }
}
