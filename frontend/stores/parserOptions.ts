// What the text-to-atoms pipeline and the parser calls are handed from the
// stores: the settings store itself, so that each call reads the settings as
// they stand when it is made, and the usage store's parser counters.
import type { PipelineOptions } from '../parsing/pipeline'
import { useSettingsStore } from './settings'
import { useUsageStore } from './usage'

export function useParserOptions(): PipelineOptions {
  return {
    settings: useSettingsStore(),
    onUsage: (inputTokens, outputTokens) => useUsageStore().addParserUsage(inputTokens, outputTokens),
  }
}
