// Text files the user picked in a dialog during this run.
import { invoke } from './core'

export function readTextFile(path: string): Promise<string> {
  return invoke<string>('plugin:fs|read_text_file', { path })
}

export function writeTextFile(path: string, contents: string): Promise<void> {
  return invoke<void>('plugin:fs|write_text_file', { path, contents })
}
