// Hands URLs to the desktop's default handler.
import { invoke } from './core'

export function openUrl(url: string): Promise<void> {
  return invoke<void>('plugin:opener|open_url', { url })
}

export function revealItemInDir(path: string): Promise<void> {
  return invoke<void>('plugin:opener|reveal_item_in_dir', { path })
}
