// The four model providers, by id, with the labels the menus and dialogs show.

export type ProviderId = 'claude' | 'gpt' | 'gemini' | 'ollama'

export const PROVIDER_IDS: readonly ProviderId[] = ['claude', 'gpt', 'gemini', 'ollama']

export function isProviderId(id: unknown): id is ProviderId {
  return typeof id === 'string' && (PROVIDER_IDS as readonly string[]).includes(id)
}

export const PROVIDER_LABELS: Readonly<Record<ProviderId, string>> = {
  claude: 'Claude',
  gpt: 'GPT-4o mini',
  gemini: 'Gemini',
  ollama: 'Ollama (local)',
}
