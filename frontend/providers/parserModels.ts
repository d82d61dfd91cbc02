// The parser models each provider offers, in menu order (the first is the one
// recommended), and the rule that keeps the parser model one its provider offers.
import { isProviderId, type ProviderId } from './labels'

export interface ModelOption {
  id: string
  label: string
}

const o = (id: string, label: string): ModelOption => ({ id, label })

export const PARSER_MODELS: Readonly<Record<ProviderId, readonly ModelOption[]>> = {
  claude: [o('claude-haiku-4-5-20251001', 'Haiku 4.5 — fast (recommended)'), o('claude-sonnet-5', 'Sonnet 5 — accurate')],
  gpt: [o('gpt-4o-mini', 'GPT-4o mini — fast (recommended)'), o('gpt-4o', 'GPT-4o'), o('gpt-4.1-mini', 'GPT-4.1 mini')],
  gemini: [
    o('gemini-2.0-flash', 'Gemini 2.0 Flash — fast (recommended)'),
    o('gemini-2.5-pro-preview-03-25', 'Gemini 2.5 Pro — accurate'),
  ],
  ollama: [
    o('qwen3:4b', 'Qwen3 4B — fast (recommended)'),
    o('qwen3:8b', 'Qwen3 8B'),
    o('qwen3:14b', 'Qwen3 14B'),
    o('llama3.2:3b', 'Llama 3.2 3B — fast'),
    o('mistral:7b', 'Mistral 7B'),
  ],
}

/**
 * The parser model to use with a provider: the given one when the provider
 * offers it, else the provider's recommended one. A provider that is none of
 * the four keeps the model (its calls fail with a clear error anyway).
 */
export function parserModelFor(provider: string, model: string): string {
  if (!isProviderId(provider)) return model
  const offered = PARSER_MODELS[provider]
  return offered.some((m) => m.id === model) ? model : offered[0].id
}
