// The records of the atoms store and where each atom stands, with their writes
// and undo steps. Made of parts, each in a file of its own: the records and
// places in memory (atomMemory.ts), their writes (atomRecordWrites.ts), whose
// the undo history is and when a change records a step (atomHistory.ts),
// moves (atomMoves.ts), atoms read from the database (atomLoads.ts), and
// putting an undo or redo state back (atomUndo.ts).
import { createAtomHistory } from './atomHistory'
import { createAtomLoads } from './atomLoads'
import { createAtomMemory } from './atomMemory'
import { createAtomMoves } from './atomMoves'
import { createAtomRecordWrites } from './atomRecordWrites'
import { createAtomUndo } from './atomUndo'
import type { AtomView } from './atomView'
import type { Session } from '../data/records'
import type { WriteStatus } from './storedWrites'

export type AtomRecords = ReturnType<typeof createAtomRecords>

/**
 * `shownSession` gives the session on screen (null when there is none),
 * `sessionOf` the session record memory holds, `status` hears of failed writes.
 */
export function createAtomRecords(
  view: AtomView,
  shownSession: () => string | null,
  sessionOf: (id: string) => Session | undefined,
  status?: WriteStatus,
) {
  const memory = createAtomMemory(view)
  const writes = createAtomRecordWrites(memory, sessionOf, status)
  const history = createAtomHistory(memory, shownSession)
  const moves = createAtomMoves(memory, writes, history)
  const loads = createAtomLoads(memory, writes)
  const undo = createAtomUndo(memory, writes, history, view)

  return {
    atoms: memory.atoms,
    positions: memory.positions,
    clusterAtomIds: memory.clusterAtomIds,
    atomById: memory.atomById,
    find: memory.find,
    getAncestors: memory.getAncestors,
    replaceRecords: memory.replaceRecords,
    updateAtom: memory.updateAtom,
    addAtoms: memory.addAtoms,
    useCardHeights: memory.useCardHeights,
    applyPlan: memory.applyPlan,
    clearSession: memory.clearSession,
    markUnwritten: writes.markUnwritten,
    watched: writes.watched,
    writeWhole: writes.writeWhole,
    writeAdded: writes.writeAdded,
    writeSession: writes.writeSession,
    deleteSession: writes.deleteSession,
    takeUnheld: writes.takeUnheld,
    deleteStored: writes.deleteStored,
    writeExpansion: writes.writeExpansion,
    setPositionsBatch: moves.setPositionsBatch,
    settleLayout: moves.settleLayout,
    addLoadedAtoms: loads.addLoadedAtoms,
    markLoad: loads.markLoad,
    reloadSession: loads.reloadSession,
    historyShown: history.historyShown,
    historyTurn: history.historyTurn,
    stillRecorded: history.stillRecorded,
    pushSnapshot: history.pushSnapshot,
    newestStep: history.newestStep,
    resetHistory: history.resetHistory,
    applySnapshot: undo.applySnapshot,
  }
}
