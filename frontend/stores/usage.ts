// Token usage of chat and parser calls: counters for this run, and lifetime
// counters kept in local storage under "kavri_usage".
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

export const USAGE_STORAGE_KEY = 'kavri_usage'

interface StoredUsage {
  chatInput: number
  chatOutput: number
  parserInput: number
  parserOutput: number
}

const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0)

function storage(): Storage | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null
  } catch {
    return null
  }
}

/** The stored lifetime counters; anything absent, unreadable or of the wrong shape reads as 0. */
export function readStoredUsage(): StoredUsage {
  const zero = { chatInput: 0, chatOutput: 0, parserInput: 0, parserOutput: 0 }
  try {
    const text = storage()?.getItem(USAGE_STORAGE_KEY)
    if (!text) return zero
    const v: unknown = JSON.parse(text)
    if (v === null || typeof v !== 'object' || Array.isArray(v)) return zero
    const o = v as Record<string, unknown>
    return {
      chatInput: count(o.chatInput),
      chatOutput: count(o.chatOutput),
      parserInput: count(o.parserInput),
      parserOutput: count(o.parserOutput),
    }
  } catch {
    return zero
  }
}

export const useUsageStore = defineStore('usage', () => {
  const stored = readStoredUsage()
  const lifetimeChatInput = ref(stored.chatInput)
  const lifetimeChatOutput = ref(stored.chatOutput)
  const lifetimeParserInput = ref(stored.parserInput)
  const lifetimeParserOutput = ref(stored.parserOutput)
  const sessionChatInput = ref(0)
  const sessionChatOutput = ref(0)
  const sessionParserInput = ref(0)
  const sessionParserOutput = ref(0)
  const counters = [
    lifetimeChatInput,
    lifetimeChatOutput,
    lifetimeParserInput,
    lifetimeParserOutput,
    sessionChatInput,
    sessionChatOutput,
    sessionParserInput,
    sessionParserOutput,
  ]

  const sessionTotal = computed(
    () => sessionChatInput.value + sessionChatOutput.value + sessionParserInput.value + sessionParserOutput.value,
  )
  const lifetimeTotal = computed(
    () => lifetimeChatInput.value + lifetimeChatOutput.value + lifetimeParserInput.value + lifetimeParserOutput.value,
  )

  function persist(): void {
    try {
      storage()?.setItem(
        USAGE_STORAGE_KEY,
        JSON.stringify({
          chatInput: lifetimeChatInput.value,
          chatOutput: lifetimeChatOutput.value,
          parserInput: lifetimeParserInput.value,
          parserOutput: lifetimeParserOutput.value,
        }),
      )
    } catch {
      // Storage full or unavailable: the counters stay in memory.
    }
  }

  function addChatUsage(input: number, output: number): void {
    lifetimeChatInput.value += input
    sessionChatInput.value += input
    lifetimeChatOutput.value += output
    sessionChatOutput.value += output
    persist()
  }

  function addParserUsage(input: number, output: number): void {
    lifetimeParserInput.value += input
    sessionParserInput.value += input
    lifetimeParserOutput.value += output
    sessionParserOutput.value += output
    persist()
  }

  function resetLifetime(): void {
    for (const r of counters) r.value = 0
    persist()
  }

  return {
    lifetimeChatInput,
    lifetimeChatOutput,
    lifetimeParserInput,
    lifetimeParserOutput,
    sessionChatInput,
    sessionChatOutput,
    sessionParserInput,
    sessionParserOutput,
    sessionTotal,
    lifetimeTotal,
    addChatUsage,
    addParserUsage,
    resetLifetime,
  }
})
