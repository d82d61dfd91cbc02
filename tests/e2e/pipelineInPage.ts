// Loaded into the real page by pipeline.test.ts: the text-to-atoms pipeline, handed
// the settings and usage stores as the application hands them (stores of its own),
// reachable from the test as window.__kavriPipelineTest. Model calls leave from the
// page itself, to the providers' production endpoints (the local one is
// http://localhost:11434).
import { createPinia, setActivePinia } from 'pinia'
import type { Atom } from '../../frontend/data/records'
import { deepParseWithModel, parseTextToAtoms } from '../../frontend/parsing/pipeline'
import { useParserOptions } from '../../frontend/stores/parserOptions'
import { useSettingsStore } from '../../frontend/stores/settings'
import { useUsageStore } from '../../frontend/stores/usage'

;(window as unknown as { __kavriPipelineTest: unknown }).__kavriPipelineTest = {
  /** Fresh stores; they read local storage again. */
  reset: () => setActivePinia(createPinia()),
  settings: () => useSettingsStore(),
  usage: () => {
    const u = useUsageStore()
    return { sessionParserInput: u.sessionParserInput, sessionParserOutput: u.sessionParserOutput, lifetimeTotal: u.lifetimeTotal }
  },
  parseTextToAtoms: (text: string, sessionId: string, title: string, includeNoise: boolean, mode: string) =>
    parseTextToAtoms(text, sessionId, title, includeNoise, mode, useParserOptions()),
  deepParseWithModel: (atom: Atom, sessionId: string, mode: string) => deepParseWithModel(atom, sessionId, mode, useParserOptions()),
}
