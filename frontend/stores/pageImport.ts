// The run state of pages captured by the browser extension: the page waiting
// in the import dialog, whether the dialog is open and what its noise box
// shows, the run's noise choice, and the sessions with an import under way.
// The import itself is a flow of several stores (app/pageImport.ts).
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import type { ExtractPayload } from '../api/extract'
import type { ParserMode } from '../data/records'
import { withSet } from './idSets'

/** The modes the import dialog offers. */
export type ImportMode = Extract<ParserMode, 'syntactic' | 'semantic'>

/** What the import dialog's choice of mode starts an import with. */
export interface ImportChoice {
  page: ExtractPayload
  noise: boolean
}

export const usePageImportStore = defineStore('pageImport', () => {
  const pendingPage = shallowRef<ExtractPayload | null>(null)
  const importDialogOpen = ref(false)
  const dialogNoise = ref(true)
  /** Noise atoms are shown and sent with questions; start-up takes it from the settings, each import sets it. */
  const includeNoise = ref(true)
  /** Sessions with an import under way: a later import never chooses one of them. */
  const importing = shallowRef<ReadonlySet<string>>(new Set())
  /** A page is being imported: the canvas shows its loading state. */
  const isLoading = computed(() => importing.value.size > 0)

  /** A page has arrived: it replaces one not yet imported, and the dialog opens with the run's noise choice. */
  function receivePage(page: ExtractPayload): void {
    pendingPage.value = page
    dialogNoise.value = includeNoise.value
    importDialogOpen.value = true
  }

  function setDialogNoise(on: boolean): void {
    dialogNoise.value = on
  }

  function setIncludeNoise(on: boolean): void {
    includeNoise.value = on
  }

  /**
   * The dialog's choice of a mode: the dialog closes and the pending page is
   * handed out with the noise choice it is imported with, which becomes the
   * run's (a syntactic import keeps no noise). Null when no page waits.
   */
  function choose(mode: ImportMode): ImportChoice | null {
    const page = pendingPage.value
    if (!page) return null
    const noise = mode === 'syntactic' ? false : dialogNoise.value
    importDialogOpen.value = false
    pendingPage.value = null
    includeNoise.value = noise
    return { page, noise }
  }

  /** The dialog's "Cancel": the page is dropped, nothing else changes. */
  function cancel(): void {
    importDialogOpen.value = false
    pendingPage.value = null
  }

  function isImporting(sessionId: string): boolean {
    return importing.value.has(sessionId)
  }

  function beginImport(sessionId: string): void {
    importing.value = withSet(importing.value, sessionId, true)
  }

  function endImport(sessionId: string): void {
    importing.value = withSet(importing.value, sessionId, false)
  }

  return {
    pendingPage,
    importDialogOpen,
    dialogNoise,
    includeNoise,
    isLoading,
    receivePage,
    setDialogNoise,
    setIncludeNoise,
    choose,
    cancel,
    isImporting,
    beginImport,
    endImport,
  }
})
