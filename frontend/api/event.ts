// Host events ("kavri://extract" and friends).
import { hostChannel, invoke } from './core'

export interface HostEvent<T> {
  event: string
  payload: T
}
export type UnlistenFn = () => void

/** Subscribes to a host event; the returned function unsubscribes. */
export async function listen<T>(event: string, handler: (e: HostEvent<T>) => void): Promise<UnlistenFn> {
  const ch = hostChannel()
  const id = ch.addListener(event, (payload) => handler({ event, payload: payload as T }))
  try {
    await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id })
  } catch (e) {
    ch.removeListener(id)
    throw e
  }
  return () => {
    ch.removeListener(id)
    void invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => undefined)
  }
}

/** Emits an event to every listener of every page. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit', { event, payload: payload ?? null })
}
