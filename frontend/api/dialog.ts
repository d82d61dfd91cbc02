// Native open and save dialogs. Every file they return becomes readable and
// writable through the fs module for the rest of the run.
import { invoke } from './core'

export interface DialogFilter {
  name: string
  extensions: string[]
}
export interface OpenDialogOptions {
  title?: string
  filters?: DialogFilter[]
  defaultPath?: string
  multiple?: boolean
  directory?: boolean
}
export interface SaveDialogOptions {
  title?: string
  filters?: DialogFilter[]
  defaultPath?: string
}

/** Resolves with the chosen path (or paths when multiple), or null when cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { options })
}

/** Resolves with the chosen path, or null when cancelled. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke('plugin:dialog|save', { options })
}
