// The menus of the settings dialog: providers, chat models and parser models
// (these live with the providers, since the settings keep the pair consistent).
import { PROVIDER_IDS, PROVIDER_LABELS, type ProviderId } from '../../providers/labels'
import type { ModelOption } from '../../providers/parserModels'
import type { KeyAccount } from '../../stores/settings'

export { PARSER_MODELS } from '../../providers/parserModels'

export type Option = ModelOption

export const PROVIDER_OPTIONS: readonly Option[] = PROVIDER_IDS.map((id) => ({ id, label: PROVIDER_LABELS[id] }))

/** The settings key that holds each provider's chat model. */
export const CHAT_MODEL_KEY = {
  claude: 'claudeChatModel',
  gpt: 'gptChatModel',
  gemini: 'geminiChatModel',
  ollama: 'ollamaChatModel',
} as const satisfies Record<ProviderId, string>

const o = (id: string, label: string): Option => ({ id, label })

export const CHAT_MODELS: Readonly<Record<ProviderId, readonly Option[]>> = {
  claude: [
    o('claude-haiku-4-5-20251001', 'Haiku 4.5 — fast'),
    o('claude-sonnet-5', 'Sonnet 5 — latest'),
    o('claude-opus-5', 'Opus 5 — powerful'),
  ],
  gpt: [
    o('gpt-4o-mini', 'GPT-4o mini — fast'),
    o('gpt-4o', 'GPT-4o'),
    o('gpt-4.1-mini', 'GPT-4.1 mini'),
    o('gpt-4.1', 'GPT-4.1'),
    o('o4-mini', 'o4-mini — reasoning'),
  ],
  gemini: [
    o('gemini-2.0-flash', 'Gemini 2.0 Flash — fast'),
    o('gemini-2.0-flash-thinking-exp', 'Gemini 2.0 Flash Thinking'),
    o('gemini-2.5-pro-preview-03-25', 'Gemini 2.5 Pro — powerful'),
  ],
  ollama: [
    o('qwen3:4b', 'Qwen3 4B — recommended'),
    o('qwen3:8b', 'Qwen3 8B'),
    o('qwen3:14b', 'Qwen3 14B'),
    o('qwen3:32b', 'Qwen3 32B'),
    o('llama3.2:3b', 'Llama 3.2 3B — fast'),
    o('llama3.1:8b', 'Llama 3.1 8B'),
    o('mistral:7b', 'Mistral 7B'),
  ],
}

export interface KeyRow {
  account: KeyAccount
  label: string
  placeholder: string
  linkText: string
  link: string
}

export const KEY_ROWS: readonly KeyRow[] = [
  {
    account: 'anthropicKey',
    label: 'Claude',
    placeholder: 'sk-ant-…',
    linkText: 'Get Claude API key ↗',
    link: 'https://console.anthropic.com/settings/keys',
  },
  {
    account: 'openaiKey',
    label: 'OpenAI',
    placeholder: 'sk-…',
    linkText: 'Get OpenAI API key ↗',
    link: 'https://platform.openai.com/api-keys',
  },
  {
    account: 'googleKey',
    label: 'Google',
    placeholder: 'AIza…',
    linkText: 'Get Google API key ↗',
    link: 'https://aistudio.google.com/app/apikey',
  },
]

export const MAKER_SITE = 'https://kavri.app'
export const FEEDBACK_ADDRESS = 'feedback@kavri.app'

export const TOKEN_BUDGET_MIN = 1000
export const TOKEN_BUDGET_MAX = 2000000

/**
 * The token budget typed into "Max tokens": a finite number above zero is
 * taken as it is; anything else (an emptied field, text, zero, infinity) keeps
 * the budget that was in effect, so the budget never becomes NaN or Infinity.
 */
export function typedTokenBudget(raw: string | number, current: number): number {
  const text = typeof raw === 'number' ? String(raw) : raw.trim()
  if (text === '') return current
  const n = Number(text)
  return Number.isFinite(n) && n > 0 ? n : current
}
