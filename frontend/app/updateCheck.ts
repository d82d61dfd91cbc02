// The update check at start-up: asks once, in the background, and hands a found update
// to the root component. Failures of every kind are dropped silently.
import { check, type UpdateHandle } from '../api/updater'

/** Starts the check; what it returns settles (never rejects) once the check is over and the update, if any, handed on. */
export function startUpdateCheck(onAvailable: (update: UpdateHandle) => void): Promise<void> {
  let pending: Promise<UpdateHandle | null>
  try {
    pending = check()
  } catch {
    return Promise.resolve()
  }
  return pending.then(
    (update) => {
      if (!update) return
      try {
        onAvailable(update)
      } catch {
        // the caller's trouble is not the check's
      }
    },
    () => undefined,
  )
}
