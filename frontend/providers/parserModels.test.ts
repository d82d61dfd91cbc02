import { describe, expect, it } from 'vitest'
import { PARSER_MODELS, parserModelFor } from './parserModels'
import { PROVIDER_IDS } from './labels'

describe('the parser model a provider is used with', () => {
  it.each([
    ['a model the provider offers stays', 'gpt', 'gpt-4.1-mini', 'gpt-4.1-mini'],
    ['a cloud model with the local server becomes its recommended one', 'ollama', 'claude-haiku-4-5-20251001', 'qwen3:4b'],
    ['a local model with Gemini becomes its recommended one', 'gemini', 'qwen3:8b', 'gemini-2.0-flash'],
    ['an empty model becomes the recommended one', 'claude', '', 'claude-haiku-4-5-20251001'],
    ['a provider that is none of the four keeps the model', 'mistral', 'qwen3:8b', 'qwen3:8b'],
  ])('%s', (_n, provider, model, want) => {
    expect(parserModelFor(provider, model)).toBe(want)
  })

  it('recommends, for every provider, the first model of its menu, the one labelled so', () => {
    for (const p of PROVIDER_IDS) {
      expect(parserModelFor(p, 'not offered')).toBe(PARSER_MODELS[p][0].id)
      expect(PARSER_MODELS[p][0].label).toContain('(recommended)')
    }
  })
})
