// What the host asks before it closes the window: the page answers once every
// database operation it has queued has run, and a failed write waiting for its
// next try has been tried again, so closing loses nothing the user made that
// can be stored. The host gives up waiting after a bounded time.
import { operationsEnded } from '../data/db'
import { retryWaitingWritesNow } from '../stores/storedWrites'

declare global {
  interface Window {
    __kavriBeforeClose?: () => Promise<boolean>
  }
}

/** Lets the host wait for the page's queued writes before it closes the window. */
export function answerBeforeClose(target: Window = window): void {
  target.__kavriBeforeClose = async () => {
    // A failed write waiting for its next try is tried now, not after the window is gone.
    retryWaitingWritesNow()
    await operationsEnded()
    return true
  }
}
