// Moving atoms on the field: the places change in memory, each moved atom's
// place is written, and the move is recorded in the undo history. A place
// that is not a finite number is left out.
import { isCoordinate, type PositionMove } from '../map/point'
import type { AtomHistory } from './atomHistory'
import type { AtomMemory } from './atomMemory'
import type { AtomRecordWrites } from './atomRecordWrites'
import type { Snapshot } from './history'

const placed = (list: readonly PositionMove[]) => list.filter((m) => isCoordinate(m.x) && isCoordinate(m.y))

export function createAtomMoves(memory: AtomMemory, writes: AtomRecordWrites, history: AtomHistory) {
  /**
   * Moves atoms together: one database write per atom and one undo step for
   * them all; given `joining`, the step recorded last, the moves join that
   * step while it is still the newest (see AtomHistory.joinStep).
   */
  function setPositionsBatch(list: readonly PositionMove[], joining?: Snapshot): void {
    const moves = placed(list)
    if (moves.length === 0) return
    memory.applyMoves(moves)
    for (const m of moves) writes.storePosition(m.id, m.x, m.y)
    if (joining) history.joinStep(joining)
    else history.pushSnapshot()
  }

  /**
   * Moves that make room below cards placed by a height worked out from their
   * text, once they are drawn taller (`drawn`: those cards). They are part of
   * the change that placed those cards: written, and recorded into the newest
   * undo step when it is the current one and already holds the cards; when it
   * does not, the change's own step is still to come and takes them as memory
   * holds them.
   */
  function settleLayout(list: readonly PositionMove[], drawn: readonly string[]): void {
    const moves = placed(list)
    if (moves.length === 0) return
    memory.applyMoves(moves)
    for (const m of moves) writes.storePosition(m.id, m.x, m.y)
    const step = history.newestStep()
    if (step && drawn.every((id) => step.positions.has(id))) history.joinStep(step)
  }

  return { setPositionsBatch, settleLayout }
}
