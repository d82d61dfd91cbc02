// The page's side of the command channel. The host injects `window.__KAVRI_IPC__`
// into the app's own top frame before any page script runs.

export interface HostChannel {
  /** Sends one command; resolves with its JSON answer or rejects with the host's error value. */
  invoke(command: string, args: Record<string, unknown> | Uint8Array): Promise<unknown>
  /** Adds a listener for a host event; returns its id. */
  addListener(event: string, handler: (payload: unknown) => void): number
  /** Removes a listener added with addListener. */
  removeListener(id: number): void
}

declare global {
  interface Window {
    __KAVRI_IPC__?: HostChannel
  }
}

function channel(): HostChannel {
  const ch = typeof window !== 'undefined' ? window.__KAVRI_IPC__ : undefined
  if (!ch) throw new Error('Kavri host channel is not available (page not running inside Kavri)')
  return ch
}

/** Calls an application command or a facility command ("plugin:NAME|cmd"). */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> | Uint8Array = {}): Promise<T> {
  return channel().invoke(command, args) as Promise<T>
}

/** Internal: the channel itself, for the event module. */
export function hostChannel(): HostChannel {
  return channel()
}
