// Undo and redo in the atoms store: a recorded state goes back on the map and
// into the database, with the cross links of its atoms. Only what differs from the map on screen is written, and
// the database ends as writing the whole state would leave it.
import { toRaw } from 'vue'
import type { PlaceRow } from '../data/db'
import { ATOM_COLUMNS, atomValues, type Atom } from '../data/records'
import { isCoordinate, type Point } from '../map/point'
import type { AtomHistory } from './atomHistory'
import type { AtomMemory } from './atomMemory'
import { forWriteAt, sameRow, type AtomRecordWrites } from './atomRecordWrites'
import type { AtomView } from './atomView'
import { copiedFrom, sameFields, useHistoryStore, type Snapshot } from './history'
import { useSkiaStore } from './skia'

const X = ATOM_COLUMNS.indexOf('x')
const Y = ATOM_COLUMNS.indexOf('y')

/** Whether two records are stored as the same row but for x and y. */
function sameBesidesPlace(a: Atom, b: Atom): boolean {
  const va = atomValues(a)
  const vb = atomValues(b)
  return va.every((v, i) => i === X || i === Y || v === vb[i])
}

export function createAtomUndo(memory: AtomMemory, writes: AtomRecordWrites, history: AtomHistory, view: AtomView) {
  const { atoms, positions, clusterAtomIds, atomById } = memory

  /**
   * Puts an undo or redo state back: copies its records and positions into memory
   * (the snapshot itself never changes; a record on screen that equals the
   * state's is kept, which is the same as a copy), then stores it in one
   * transaction: the atoms it does not hold are deleted and, of its atoms, those
   * whose stored form differs from the one on screen (or that were changed in
   * memory only) are written whole. The database ends as writing every atom of
   * the state whole would leave it. Only the atoms of the history's session
   * are put back; error atoms and the atoms of other sessions stay as they are.
   * The session's cross links follow: those of atoms taken off go, those that
   * went away with atoms the state brings back return (see `followAtoms`).
   */
  async function applySnapshot(snapshot: Snapshot): Promise<void> {
    const sessionId = history.beginRestore()
    const before = atoms.value
    const beforePositions = positions.value
    // The id → record map of the list on screen (replaced, never changed, when the list is).
    const onScreen = atomById.value
    // A record on screen that is the one a copy was taken from is kept as it is;
    // when the whole list on screen is the one the state was taken from (only
    // places changed since), every record is.
    const source = copiedFrom(snapshot)
    // Error atoms stay as they are. So do the atoms of sessions other than the
    // history's: when the screen holds any, only the history's atoms are put
    // back (`scope`); else every atom is. A state holds no atom of another
    // session that the screen does not: such atoms leave memory only when
    // their session is opened again or deleted, and both begin a new history.
    const errors: Atom[] = []
    let foreign = false
    for (const a of before) {
      if (a.error) errors.push(a)
      else if (a.session_id !== sessionId) foreign = true
    }
    const scope = sessionId !== null && foreign ? sessionId : null
    // The other sessions' atoms on screen, which keep their records and places.
    const others = scope === null ? [] : before.filter((a) => !a.error && a.session_id !== scope)
    // The history's atoms as they go back on screen, and the new list: the
    // state's order, with the other sessions' records in it, then error atoms.
    let copies: Atom[]
    let list: Atom[]
    let removed: string[]
    // Other sessions' atoms the state holds that are no longer on screen.
    const gone: string[] = []
    if (source === before) {
      list = before.filter((a) => !a.error)
      copies = scope === null ? list : list.filter((a) => a.session_id === scope)
      removed = []
    } else {
      const from = new Map<string, Atom>()
      for (const a of source ?? []) from.set(a.id, toRaw(a))
      // The ids of the state's atoms of the history, and of the other atoms it holds that are on screen.
      const held = new Set<string>()
      const theirs = new Set<string>()
      copies = []
      list = []
      // Indexed: a state's list is frozen, and walking a frozen list by its iterator is slow.
      const state = snapshot.atoms
      for (let i = 0; i < state.length; i++) {
        const a = state[i]
        const now = onScreen.get(a.id)
        if (scope !== null && (now ?? a).session_id !== scope) {
          if (now && !now.error) {
            list.push(now)
            theirs.add(a.id)
          } else gone.push(a.id)
          continue
        }
        held.add(a.id)
        const copy = now && (source ? from.get(a.id) === now : sameFields(now, a)) ? now : { ...a }
        copies.push(copy)
        list.push(copy)
      }
      for (const a of others) if (!theirs.has(a.id)) list.push(a)
      removed = before.filter((a) => !a.error && !held.has(a.id) && (scope === null || a.session_id === scope)).map((a) => a.id)
    }
    if (errors.length > 0) list = [...list, ...errors]
    // The state's places; the other atoms keep theirs (or none, when they are no longer on screen).
    const nextPositions = new Map<string, Point>()
    for (const [id, entry] of snapshot.positions) {
      if (!isCoordinate(entry.x) || !isCoordinate(entry.y)) continue
      const now = beforePositions.get(id)
      nextPositions.set(id, now && now.x === entry.x && now.y === entry.y ? now : { x: entry.x, y: entry.y })
    }
    if (scope !== null) {
      for (const id of gone) nextPositions.delete(id)
      for (const a of others) {
        const p = beforePositions.get(a.id)
        if (p) nextPositions.set(a.id, p)
        else nextPositions.delete(a.id)
      }
    }
    for (const e of errors) {
      const p = beforePositions.get(e.id)
      if (p) nextPositions.set(e.id, { ...p })
    }
    // The same records in the same order: the list stays, and nothing derived from it is worked out again.
    if (list.length !== before.length || list.some((a, i) => a !== before[i])) atoms.value = list
    positions.value = nextPositions
    view.clearForState()
    const clustered = new Set<string>()
    for (const a of copies) if (a.cluster) clustered.add(a.id)
    for (const a of others) if (a.cluster) clustered.add(a.id)
    if (clustered.size !== clusterAtomIds.value.size || [...clustered].some((id) => !clusterAtomIds.value.has(id)))
      clusterAtomIds.value = clustered
    // The cross links follow the atoms: those that went away with atoms now
    // back return, those whose atoms are no longer on the map go.
    const states = useHistoryStore()
    const left = states.leftFor(snapshot)
    const back = left ? states.linksAwayAt(left) : []
    const skia = useSkiaStore()
    if (sessionId !== null && (back.length > 0 || skia.links.some((l) => l.session_id === sessionId))) {
      const onMap = new Set(list.map((a) => a.id))
      const leaving = new Set(before.filter((a) => !onMap.has(a.id)).map((a) => a.id))
      states.noteLinksAway(snapshot, skia.followAtoms(back, sessionId, onMap, leaving))
    }
    // What differs from what is stored: a record not kept from the screen, a
    // new place, or a change made in memory only. A stored row that differs
    // only in its place gets its place written, not the whole row.
    const changed: Atom[] = []
    const moved: PlaceRow[] = []
    for (const a of copies) {
      const now = source === before ? a : onScreen.get(a.id)
      const placeKept = beforePositions.get(a.id) === nextPositions.get(a.id)
      if (now === a && placeKept && !writes.isUnwritten(a.id)) continue
      const w = forWriteAt(a, nextPositions)
      if (!now || now.error || writes.isUnwritten(a.id)) {
        changed.push(w)
        continue
      }
      const stored = forWriteAt(now, beforePositions)
      if (sameRow(stored, w)) continue
      if (sameBesidesPlace(stored, w)) moved.push({ id: w.id, x: w.x ?? null, y: w.y ?? null })
      else changed.push(w)
    }
    await writes.writeState(removed, changed, moved)
  }

  return { applySnapshot }
}
