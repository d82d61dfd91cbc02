// The front-end's start-up sequence, run once when the root component is mounted,
// and the arrival of pages captured by the browser extension.
import type { Ref } from 'vue'
import { EXTRACT_EVENT, type ExtractPayload } from '../api/extract'
import type { UnlistenFn } from '../api/event'
import { runDataStartup } from '../data/startup'
import { useAtomsStore } from '../stores/atoms'
import { useSessionsStore } from '../stores/sessions'
import { useSettingsStore } from '../stores/settings'

/** The root's state that start-up and page arrival write. */
export interface RootState {
  includeNoise: Ref<boolean>
  pendingPage: Ref<ExtractPayload | null>
  dialogNoise: Ref<boolean>
  importDialogOpen: Ref<boolean>
  unlisten: Ref<UnlistenFn | null>
}

/** Applies the stored theme word to the document root. */
export function applyStoredTheme(doc: Document = document): void {
  let word: string | null = null
  try {
    word = localStorage.getItem('kavri-theme')
  } catch {
    // storage unavailable: the default theme
  }
  doc.documentElement.setAttribute('data-theme', word === 'light' ? 'light' : 'dark')
}

/** A page from the extension: it becomes the pending page and opens the import dialog. */
export function onPageArrival(root: RootState, page: ExtractPayload): void {
  root.pendingPage.value = page
  root.dialogNoise.value = root.includeNoise.value
  root.importDialogOpen.value = true
}

export async function runStartup(root: RootState): Promise<void> {
  applyStoredTheme()
  const settings = useSettingsStore()
  await settings.loadKeys()

  const sessions = useSessionsStore()
  root.includeNoise.value = settings.noiseDefault
  sessions.activeModel = settings.defaultModel
  sessions.tokenBudget = settings.tokenBudget

  await runDataStartup(useAtomsStore())

  try {
    const { listen } = await import('../api/event')
    root.unlisten.value?.()
    root.unlisten.value = await listen<ExtractPayload>(EXTRACT_EVENT, (e) => onPageArrival(root, e.payload))
  } catch {
    // Without the subscription the run receives no extension pages.
  }
}
