// The header's mode label: how the active session splits its text.
import type { ParserMode } from '../data/records'

/** The label text for a parser mode; empty when the mode has no label. */
export function modeLabelText(mode: ParserMode | string, includeNoise: boolean): string {
  switch (mode) {
    case 'syntactic':
      return 'syntactic'
    case 'semantic':
      return includeNoise ? 'semantic · noise' : 'semantic'
    case 'ai':
      return 'AI'
    default:
      return ''
  }
}

/** The label is shown for every mode except "manual". */
export function showsModeLabel(mode: ParserMode | string): boolean {
  return mode !== 'manual'
}
