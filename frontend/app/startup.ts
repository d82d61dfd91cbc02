// The front-end's start-up sequence, run once when the root component is mounted,
// and the arrival of pages captured by the browser extension.
import { EXTRACT_EVENT, type ExtractPayload } from '../api/extract'
import type { UnlistenFn } from '../api/event'
import { usePageImportStore } from '../stores/pageImport'
import { useSettingsStore } from '../stores/settings'
import { useAppAtoms } from './atomsPort'
import { runDataStartup } from './dataStartup'
import { applyStoredTheme } from './theme'

export { applyStoredTheme }

/** What the root component hands to start-up. */
export interface StartupHooks {
  /** Puts the global keyboard handler on the window. */
  registerKeyboard(): void
  /** Starts the update check in the background; must not throw or wait. */
  startUpdateCheck(): void
}

/**
 * Subscribes to captured pages: each becomes the import dialog's pending page.
 * Resolves with the function that ends the subscription, or null when it
 * failed (the run then receives no extension pages); never fails.
 */
async function subscribePages(): Promise<UnlistenFn | null> {
  try {
    const { listen } = await import('../api/event')
    const pages = usePageImportStore()
    return await listen<ExtractPayload>(EXTRACT_EVENT, (e) => pages.receivePage(e.payload))
  } catch {
    return null
  }
}

/** Runs the start-up; resolves with the end of the page subscription (null without one). */
export async function runStartup(hooks: StartupHooks): Promise<UnlistenFn | null> {
  hooks.registerKeyboard()
  applyStoredTheme()
  const settings = useSettingsStore()
  await settings.loadKeys()
  try {
    hooks.startUpdateCheck()
  } catch {
    // The update check never holds up the start.
  }

  usePageImportStore().setIncludeNoise(settings.noiseDefault)

  await runDataStartup(useAppAtoms())
  return subscribePages()
}
