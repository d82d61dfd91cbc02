// The edits of the atoms store: each works out its change with a plan of the
// map (inserts, deletions, colour propagation, layouts) or changes one record,
// puts it into memory, then writes it, then records its undo step, in that
// order. Inserts take no undo step: the edit that the card then opens on the
// new atom takes it when saved.
import { saveAtomCluster, saveAtomColor, saveAtomRelevant } from '../data/db'
import type { Atom } from '../data/records'
import { errorText } from '../api/errorText'
import { withColor } from '../map/colorPropagation'
import {
  planColorPropagation,
  planDeleteKeepChain,
  planDeleteWithDescendants,
  planInsertAbove,
  planInsertChild,
  planIntercalate,
  type EditPlan,
} from '../map/edits'
import { positionOf } from '../map/point'
import { blankAtom, errorAtom, independentAtom } from '../map/records'
import { columnLayout, fanLayout } from '../map/restack'
import { firstChars } from '../parsing/textCut'
import type { AtomRecords } from './atomRecords'
import type { AtomView } from './atomView'
import { withSet } from './idSets'
import { logFailure } from './storedWrites'
import { useHistoryStore } from './history'
import { useSkiaStore } from './skia'

const INDEPENDENT_TITLE_CUT = 60

export function createAtomEdits(records: AtomRecords, view: AtomView) {
  const { atoms, positions, clusterAtomIds, find, replaceRecords, updateAtom, writeWhole, watched, historyTurn, pushSnapshot } = records

  // ---- new atoms -------------------------------------------------------------

  /**
   * Adds the unsaved atom that shows a failure in a session: a root titled "Error"
   * with the error's text as body. It is never written nor put in the undo history.
   */
  function addErrorAtom(sessionId: string, error: unknown): Atom {
    const atom = errorAtom(sessionId, errorText(error))
    records.addAtoms([atom])
    view.revealAtom(atom.id)
    return atom
  }

  /** A blank root atom, written after its session's row (a failed write is retried with the whole map). */
  async function insertRootAtom(sessionId: string): Promise<Atom> {
    const atom = blankAtom(sessionId, null, 0)
    records.addAtoms([atom])
    view.openInserted(atom.id)
    await records.writeAdded([atom], sessionId)
    return atom
  }

  /**
   * Applies an insert's plan: the new atom joins the map at its place and its card
   * opens; it is written together with every atom whose parent, depth or place
   * the insert changed.
   */
  function applyInsert(plan: EditPlan | null): Atom | null {
    if (!plan) return null
    const atom = plan.added[0]
    records.applyPlan(plan)
    view.openInserted(atom.id)
    const written = new Map<string, Atom>([[atom.id, atom], ...plan.changed])
    for (const m of plan.moves) if (!written.has(m.id)) written.set(m.id, find(m.id)!)
    writeWhole([...written.values()]).catch(logFailure('[kavri:db] saveAtoms'))
    return atom
  }

  const insertAtomAbove = (id: string) => applyInsert(planInsertAbove(atoms.value, positions.value, id))
  const insertAtomChild = (id: string) => applyInsert(planInsertChild(atoms.value, positions.value, id))
  const intercalateAtom = (id: string) => applyInsert(planIntercalate(atoms.value, positions.value, id))

  /**
   * A root atom holding a text kept from elsewhere (the analysis dialog),
   * written after its session's row. When the write fails the atom leaves the
   * map again and the failure reaches the caller, who tells the user: nothing
   * of it is kept.
   */
  async function createIndependentAtom(sessionId: string, title: string, body: string): Promise<Atom> {
    const atom = independentAtom(sessionId, firstChars(title, INDEPENDENT_TITLE_CUT), body)
    records.addAtoms([atom])
    view.revealAtom(atom.id)
    const turn = historyTurn()
    try {
      await records.writeAdded([atom], sessionId)
    } catch (e) {
      if (find(atom.id)) {
        records.applyPlan({ added: [], changed: new Map(), moves: [], removed: [atom.id] })
        // The write of the whole map started by the failure may store it first.
        records.deleteStored([atom.id]).catch(logFailure('[kavri:db] deleteAtoms'))
      }
      throw e
    }
    pushSnapshot(sessionId, turn)
    return atom
  }

  // ---- deletion ------------------------------------------------------------------

  /** Applies a deletion's plan: memory, the rewritten atoms, the deleted ones and their links, one undo step (which carries the links). */
  function applyDeletion(plan: EditPlan | null): void {
    if (!plan) return
    const stored = plan.removed.filter((id) => !find(id)?.error)
    records.applyPlan(plan)
    const rewritten = [...plan.changed.values()]
    if (rewritten.length > 0) writeWhole(rewritten).catch(logFailure('[kavri:db] saveAtoms'))
    if (stored.length > 0) records.deleteStored(stored).catch(logFailure('[kavri:db] deleteAtoms'))
    const skia = useSkiaStore()
    const gone = new Set(stored)
    const links = skia.links.filter((l) => gone.has(l.from_id) || gone.has(l.to_id)).map((l) => ({ ...l }))
    for (const id of stored) skia.deleteLinksForAtom(id).catch(logFailure('[kavri:skia] deleteLinksForAtom'))
    // The deletion's undo step carries its links, so that undo brings them back.
    const before = records.newestStep()
    pushSnapshot()
    const step = records.newestStep()
    if (step && step !== before) useHistoryStore().noteLinksAway(step, links)
  }

  const deleteAtomWithDescendants = (id: string) => applyDeletion(planDeleteWithDescendants(atoms.value, id))
  const deleteAtomKeepChain = (id: string) => applyDeletion(planDeleteKeepChain(atoms.value, id))

  // ---- flags, colours and texts ----------------------------------------------------

  function toggleCluster(id: string): void {
    const atom = find(id)
    if (!atom) return
    const on = !clusterAtomIds.value.has(id)
    clusterAtomIds.value = withSet(clusterAtomIds.value, id, on)
    updateAtom(id, { cluster: on })
    if (!atom.error) watched(saveAtomCluster(id, on), [id]).catch(logFailure('[kavri:db] saveAtomCluster'))
    const p = positionOf(positions.value, id)
    if (!p) return
    const kids = atoms.value.filter((a) => a.parent_id === id && a.id !== id && !a.noise).map((a) => a.id)
    if (kids.length === 0) return
    records.setPositionsBatch(on ? fanLayout(p, kids) : columnLayout(p, kids))
  }

  function toggleRelevant(id: string): void {
    const atom = find(id)
    if (!atom) return
    const relevant = !atom.relevant
    updateAtom(id, { relevant })
    if (!atom.error) watched(saveAtomRelevant(id, relevant), [id]).catch(logFailure('[kavri:db] saveAtomRelevant'))
    pushSnapshot()
  }

  /** Sets or (with null) removes the atom's colour and writes it; the caller records the undo step. */
  function setAtomColor(id: string, color: string | null): void {
    const atom = find(id)
    if (!atom) return
    replaceRecords(new Map([[id, withColor(atom, color)]]))
    if (!atom.error) watched(saveAtomColor(id, color), [id]).catch(logFailure('[kavri:db] saveAtomColor'))
  }

  /**
   * Hands the atom's colour down to every descendant, fading by level, or clears
   * theirs when it has no usable colour: one change of the list in memory, one
   * colour write per descendant as setAtomColor makes, then one undo step.
   */
  function propagateColor(id: string): void {
    const plan = planColorPropagation(atoms.value, id)
    records.applyPlan(plan)
    for (const [changedId, atom] of plan.changed) {
      if (!atom.error) watched(saveAtomColor(changedId, atom.color ?? null), [changedId]).catch(logFailure('[kavri:db] saveAtomColor'))
    }
    pushSnapshot()
  }

  async function commitAtomEdit(id: string, title: string, body: string): Promise<void> {
    const atom = updateAtom(id, { title, body })
    if (!atom) return
    if (atom.error) return
    const turn = historyTurn()
    try {
      await writeWhole([atom])
    } catch (e) {
      console.error('[kavri:db] commitAtomEdit', e)
    }
    pushSnapshot(atom.session_id, turn)
  }

  /** Keeps an unstructured root as it is: its mark goes (it is never stored); its text stays the user's. */
  function dismissUnstructured(id: string): void {
    const atom = find(id)
    if (!atom) return
    const next = { ...atom }
    delete next.unstructured
    replaceRecords(new Map([[id, next]]))
    view.markRetryFailed(id, false)
    view.markParseFailed(id, null)
  }

  return {
    addErrorAtom,
    insertRootAtom,
    insertAtomAbove,
    insertAtomChild,
    intercalateAtom,
    createIndependentAtom,
    deleteAtomWithDescendants,
    deleteAtomKeepChain,
    toggleCluster,
    toggleRelevant,
    setAtomColor,
    propagateColor,
    commitAtomEdit,
    dismissUnstructured,
  }
}
