// The update dialog's progress state, driven by the download's progress messages.
import type { DownloadEvent } from '../api/updater'

export const STATUS_DOWNLOADING = 'Downloading…'
export const STATUS_RESTARTING = 'Restarting…'
export const STATUS_FAILED = 'Install failed. Try again.'

export interface InstallProgress {
  status: string
  percent: number
  received: number
  announced: number
}

export function startProgress(): InstallProgress {
  return { status: STATUS_DOWNLOADING, percent: 0, received: 0, announced: 0 }
}

/** Applies one progress message; returns the new state. */
export function applyProgress(state: InstallProgress, message: DownloadEvent): InstallProgress {
  switch (message.event) {
    case 'Started': {
      const length = message.data?.contentLength
      return { ...state, announced: typeof length === 'number' && length > 0 ? length : 0 }
    }
    case 'Progress': {
      const received = state.received + (Number(message.data?.chunkLength) || 0)
      // Math.round rounds halves up for the non-negative values seen here.
      const percent = state.announced > 0 ? Math.round((received * 100) / state.announced) : state.percent
      return { ...state, received, percent }
    }
    case 'Finished':
      return { ...state, percent: 100, status: STATUS_RESTARTING }
    default:
      return state
  }
}
