// The host's updater facility: asks the update service for a newer version, then downloads,
// verifies and installs it.
import { hostChannel, invoke } from './core'
import { APP_VERSION } from './version'

/** What the check answers when a newer version is offered. */
export interface UpdateHandle {
  /** The facility's handle of the pending update, for the download. */
  rid: number
  currentVersion: string
  version: string
  date?: string
  body?: string
  rawJson: Record<string, unknown>
}

/** One message of a download's progress. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: Record<string, never> }

/** The host event that carries progress messages; each download names its own channel. */
export const PROGRESS_EVENT = 'kavri://updater-progress'

interface ProgressEnvelope {
  channel: number
  message: DownloadEvent
}

let nextChannel = 1

/**
 * Asks the update service for a newer version; null when there is none.
 * Rejects when the service cannot be reached or answers nonsense.
 */
export async function check(headers: Record<string, string> = { 'X-App-Version': APP_VERSION }): Promise<UpdateHandle | null> {
  const answer = await invoke<UpdateHandle | null>('plugin:updater|check', { headers: Object.entries(headers) })
  return answer ?? null
}

async function withProgress(
  command: 'download' | 'download_and_install',
  rid: number,
  onEvent: (event: DownloadEvent) => void,
): Promise<void> {
  const channel = nextChannel++
  const ch = hostChannel()
  const id = ch.addListener(PROGRESS_EVENT, (payload) => {
    const envelope = payload as ProgressEnvelope | null
    if (!envelope || envelope.channel !== channel) return
    onEvent(envelope.message)
  })
  try {
    await invoke(`plugin:updater|${command}`, { rid, onEvent: channel })
  } finally {
    ch.removeListener(id)
  }
}

/** Downloads and verifies the update without installing it (install follows). */
export function download(rid: number, onEvent: (event: DownloadEvent) => void = () => {}): Promise<void> {
  return withProgress('download', rid, onEvent)
}

/** Installs an update that download has fetched and verified; the program then starts again. */
export async function install(rid: number): Promise<void> {
  await invoke('plugin:updater|install', { rid })
}

/**
 * Downloads the update with progress, verifies its signature and installs it; the program
 * then starts again, so this normally never resolves. Rejects on any failure.
 */
export function downloadAndInstall(rid: number, onEvent: (event: DownloadEvent) => void = () => {}): Promise<void> {
  return withProgress('download_and_install', rid, onEvent)
}
