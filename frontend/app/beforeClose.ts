// What the host asks before it closes the window: the page answers once every
// database operation it has queued has run, so closing loses nothing the user
// made. The host gives up waiting after a bounded time.
import { operationsEnded } from '../data/db'

declare global {
  interface Window {
    __kavriBeforeClose?: () => Promise<boolean>
  }
}

/** Lets the host wait for the page's queued writes before it closes the window. */
export function answerBeforeClose(target: Window = window): void {
  target.__kavriBeforeClose = async () => {
    await operationsEnded()
    return true
  }
}
