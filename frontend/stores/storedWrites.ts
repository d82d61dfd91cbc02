// What the stores keep to make the database end as the screen shows it when a
// write fails: the records taken out of memory whose deletion may not have
// reached the database, and one write of everything in memory after a failed
// write. The database runs its operations in the order they were started, so
// such a write, asked for its contents when its turn comes, lands after every
// write started before it and holds memory as it is then.
import { connectionEpoch } from '../data/db'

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

/** The first wait before a failed write of everything is tried again; each further failure doubles it, up to the last. */
export const RETRY_FIRST_MS = 500
export const RETRY_LAST_MS = 30_000

/** Told when a watched write fails, and when everything was written again since. */
export interface WriteStatus {
  failed(error: unknown): void
  stored(): void
}

/** The rewrites waiting for their next try, each as the function that starts it at once. */
const waitingTries = new Set<() => void>()

/** Starts every write of everything that waits for its next try at once (the window is closing). */
export function retryWaitingWritesNow(): void {
  for (const now of [...waitingTries]) now()
}

/**
 * Watches writes: when one fails, `rewrite` is started to write everything in
 * memory. `rewrite` calls `atTurn` when its own turn in the database comes;
 * until then a further failure starts no second one, since the queued one
 * will cover it. When the rewrite fails too (its own statements, or the open
 * of the database before its turn), it is logged with `label` and tried again
 * after a wait that doubles with each failure, until one is stored. `status`
 * hears of every failure and of each rewrite stored with none waiting after
 * it. Returns the function that watches a write; the watched write's failure
 * still reaches its caller.
 */
export function rewriteAfterFailure(rewrite: (atTurn: () => void) => Promise<void>, label: string, status?: WriteStatus) {
  /** The rewrite queued and not yet at its turn. */
  let waiting: object | null = null
  let delay = RETRY_FIRST_MS
  let timer: ReturnType<typeof setTimeout> | null = null

  /** The connection the waiting try is for. */
  let retryEpoch = -1
  const tryNow = () => {
    waitingTries.delete(tryNow)
    if (timer !== null) clearTimeout(timer)
    timer = null
    // The connection was replaced (a reload): memory and database are another run's.
    if (connectionEpoch() === retryEpoch) start()
  }

  function retryLater(epoch: number): void {
    if (timer !== null) return
    retryEpoch = epoch
    timer = setTimeout(tryNow, delay)
    waitingTries.add(tryNow)
    delay = Math.min(delay * 2, RETRY_LAST_MS)
  }

  function start(): void {
    if (waiting !== null) return
    const mine = {}
    waiting = mine
    if (timer !== null) {
      clearTimeout(timer)
      timer = null
      waitingTries.delete(tryNow)
    }
    const epoch = connectionEpoch()
    rewrite(() => {
      if (waiting === mine) waiting = null
    }).then(
      () => {
        delay = RETRY_FIRST_MS
        if (waiting === null && timer === null) status?.stored()
      },
      (e: unknown) => {
        console.error(label, e)
        if (waiting === mine) waiting = null
        status?.failed(e)
        retryLater(epoch)
      },
    )
  }

  return function watched<T>(write: Promise<T>): Promise<T> {
    write.catch((e: unknown) => {
      status?.failed(e)
      start()
    })
    return write
  }
}
