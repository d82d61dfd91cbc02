// The front-end's start-up sequence, run once when the root component is mounted,
// and the arrival of pages captured by the browser extension.
import type { Ref } from 'vue'
import { EXTRACT_EVENT, type ExtractPayload } from '../api/extract'
import type { UnlistenFn } from '../api/event'
import { useSettingsStore } from '../stores/settings'
import { useAppAtoms } from './atomsPort'
import { runDataStartup } from './dataStartup'
import { applyStoredTheme } from './theme'

export { applyStoredTheme }

/** The root's state that start-up and page arrival write. */
export interface RootState {
  includeNoise: Ref<boolean>
  pendingPage: Ref<ExtractPayload | null>
  dialogNoise: Ref<boolean>
  importDialogOpen: Ref<boolean>
  unlisten: Ref<UnlistenFn | null>
}

/** What the root component hands to start-up. */
export interface StartupHooks {
  /** Puts the global keyboard handler on the window. */
  registerKeyboard(): void
  /** Starts the update check in the background; must not throw or wait. */
  startUpdateCheck(): void
}

/** A page from the extension: it becomes the pending page and opens the import dialog. */
export function onPageArrival(root: RootState, page: ExtractPayload): void {
  root.pendingPage.value = page
  root.dialogNoise.value = root.includeNoise.value
  root.importDialogOpen.value = true
}

/** Subscribes to captured pages, replacing an earlier subscription. Failures are silent. */
export async function subscribePages(root: RootState): Promise<void> {
  try {
    const { listen } = await import('../api/event')
    if (root.unlisten.value) {
      root.unlisten.value()
      root.unlisten.value = null
    }
    root.unlisten.value = await listen<ExtractPayload>(EXTRACT_EVENT, (e) => onPageArrival(root, e.payload))
  } catch {
    // Without the subscription the run receives no extension pages.
  }
}

export async function runStartup(root: RootState, hooks: StartupHooks): Promise<void> {
  hooks.registerKeyboard()
  applyStoredTheme()
  const settings = useSettingsStore()
  await settings.loadKeys()
  try {
    hooks.startUpdateCheck()
  } catch {
    // The update check never holds up the start.
  }

  root.includeNoise.value = settings.noiseDefault

  await runDataStartup(useAppAtoms())
  await subscribePages(root)
}
