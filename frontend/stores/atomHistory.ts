// Which session the undo history of the atoms store belongs to, and when a
// change records a step in it.
//
// The undo history belongs to the session that was on screen when it began: a
// change to another session (an expansion that ends after the user opened
// another one) records no step in it, and undo and redo put back the atoms of
// that session only. A change that ends after the map was put back to a
// recorded state (or after the history began again) records no step either:
// the map it changed is no longer the one on screen.
import type { AtomMemory } from './atomMemory'
import { useHistoryStore, type Snapshot } from './history'

export type AtomHistory = ReturnType<typeof createAtomHistory>

/** `shownSession` gives the session on screen (null when there is none). */
export function createAtomHistory(memory: AtomMemory, shownSession: () => string | null) {
  const { atoms, positions } = memory

  /** The session whose map the undo history records; null: none was on screen when it began (it then covers every atom). */
  let historySessionId: string | null = null
  /** Counts the times the map was put back to a recorded state or the history began again. */
  let historyTurns = 0

  /** Whether the undo history is the one of the session on screen (undo and redo act only then). */
  const historyShown = (): boolean => historySessionId === shownSession()

  /** Whether a change of the session records an undo step: it is the history's, and on screen. */
  const recordsSteps = (sessionId: string | null | undefined): boolean =>
    sessionId === historySessionId && historyShown()

  /** The history's turn now; a change made in memory records its step later only if it is still this turn. */
  const historyTurn = (): number => historyTurns

  /** Whether a change of the session made at `turn` is still on the map as made, with its step to record. */
  const stillRecorded = (sessionId: string | null, turn: number): boolean => recordsSteps(sessionId) && turn === historyTurns

  /**
   * Records the map as one undo step, for a change of the session given (the
   * one on screen by default): nothing when another session's history is
   * kept, and, given the turn at which the change was made, nothing when the
   * map was put back to a recorded state (or the history began again) since,
   * which took the change off the map or made it part of the new history.
   */
  function pushSnapshot(sessionId: string | null = shownSession(), since: number = historyTurns): void {
    if (!stillRecorded(sessionId, since)) return
    // The snapshot leaves error atoms and their places out itself. This store
    // replaces its list on every change, so a run of moves shares one copy of
    // the atoms instead of comparing thousands of records per step.
    useHistoryStore().push(atoms.value, positions.value, true)
  }

  /** The step recorded last, while it is the current one: a later change may join it (`joinStep`). */
  function newestStep(): Snapshot | undefined {
    const h = useHistoryStore()
    return h._cursor === h._stack.length - 1 ? h._stack[h._cursor] : undefined
  }

  /**
   * Records the map of the session on screen into the step `step` when that
   * is still the newest and current one, so the change is undone together
   * with it; otherwise as a step of its own.
   */
  function joinStep(step: Snapshot | undefined): void {
    if (!recordsSteps(shownSession())) return
    if (step && useHistoryStore().amend(step, atoms.value, positions.value, true)) return
    pushSnapshot()
  }

  /** Begins the history again, for the session on screen, with the map as it is as its base. */
  function resetHistory(): void {
    historySessionId = shownSession()
    historyTurns++
    useHistoryStore().reset()
    useHistoryStore().push(atoms.value, positions.value, true)
  }

  /**
   * The map is about to be put back to a recorded state: changes made before
   * now record no step any more. Returns the history's session, whose atoms
   * go back (null: every atom's).
   */
  function beginRestore(): string | null {
    historyTurns++
    return historySessionId
  }

  return {
    historyShown,
    historyTurn,
    stillRecorded,
    pushSnapshot,
    newestStep,
    joinStep,
    resetHistory,
    beginRestore,
  }
}
