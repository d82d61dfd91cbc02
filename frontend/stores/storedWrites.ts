// What the stores keep to make the database end as the screen shows it when a
// write fails: the records taken out of memory whose deletion may not have
// reached the database, and one write of everything in memory after a failed
// write. The database runs its operations in the order they were started, so
// such a write, asked for its contents when its turn comes, lands after every
// write started before it and holds memory as it is then.

/** A console logger for a write that is not awaited. */
export function logFailure(label: string) {
  return (e: unknown) => {
    console.error(label, e)
  }
}

export type DeletionLedger = ReturnType<typeof createDeletionLedger>

/** Ids taken out of memory, each with the deletion that took it out last, until that deletion is stored. */
export function createDeletionLedger() {
  const deleting = new Map<string, number>()
  let deletions = 0

  /** Notes ids taken out of memory by one deletion; returns its number. */
  function note(ids: readonly string[]): number {
    const turn = ++deletions
    for (const id of ids) deleting.set(id, turn)
    return turn
  }

  /** The deletion numbered `turn` reached the database; ids taken out again since stay noted. */
  function stored(ids: readonly string[], turn: number): void {
    for (const id of ids) if (deleting.get(id) === turn) deleting.delete(id)
  }

  /** The noted ids that memory does not hold (again), and the number of the last deletion. */
  function pending(held: (id: string) => boolean): { ids: string[]; turn: number } {
    return { ids: [...deleting.keys()].filter((id) => !held(id)), turn: deletions }
  }

  /** The ids were deleted by a write that saw the deletions up to `turn`. */
  function storedUpTo(ids: readonly string[], turn: number): void {
    for (const id of ids) if ((deleting.get(id) ?? Infinity) <= turn) deleting.delete(id)
  }

  return { note, stored, pending, storedUpTo }
}

/**
 * Watches writes: when one fails, `rewrite` is started to write everything in
 * memory. `rewrite` calls `atTurn` when its own turn in the database comes;
 * until then a further failure starts no second one, since the queued one
 * will cover it. The rewrite's own failure is logged with `label` and starts
 * no other. Returns the function that watches a write; the watched write's
 * failure still reaches its caller.
 */
export function rewriteAfterFailure(rewrite: (atTurn: () => void) => Promise<void>, label: string) {
  let queued = false
  const atTurn = () => {
    queued = false
  }
  function start(): void {
    if (queued) return
    queued = true
    rewrite(atTurn).catch(logFailure(label))
  }
  return function watched<T>(write: Promise<T>): Promise<T> {
    write.catch(start)
    return write
  }
}
