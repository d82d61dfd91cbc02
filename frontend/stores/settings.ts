// The user's settings: fifteen values kept as one JSON text in local storage, and
// the three provider keys, which live in memory and in the credential store only.
import { defineStore } from 'pinia'
import { ref, type Ref } from 'vue'
import { invoke } from '../api/core'
import { isProviderId } from '../providers/labels'
import { parserModelFor } from '../providers/parserModels'

export const SETTINGS_STORAGE_KEY = 'kavri_settings'

export interface StoredSettings {
  defaultModel: string
  tokenBudget: number
  noiseDefault: boolean
  accurateNoise: boolean
  parserProvider: string
  parserModel: string
  claudeChatModel: string
  gptChatModel: string
  geminiChatModel: string
  ollamaChatModel: string
  forceTouch: boolean
  showButtonLabels: boolean
  syntacticDeep: boolean
  showMedia: boolean
  previewDescription: boolean
}

/** The stored keys, in the order in which they are written. */
export const SETTINGS_KEYS = [
  'defaultModel',
  'tokenBudget',
  'noiseDefault',
  'accurateNoise',
  'parserProvider',
  'parserModel',
  'claudeChatModel',
  'gptChatModel',
  'geminiChatModel',
  'ollamaChatModel',
  'forceTouch',
  'showButtonLabels',
  'syntacticDeep',
  'showMedia',
  'previewDescription',
] as const satisfies readonly (keyof StoredSettings)[]

export const SETTINGS_DEFAULTS: Readonly<StoredSettings> = Object.freeze({
  defaultModel: 'claude',
  tokenBudget: 100000,
  noiseDefault: true,
  accurateNoise: false,
  parserProvider: 'claude',
  parserModel: 'claude-haiku-4-5-20251001',
  claudeChatModel: 'claude-sonnet-5',
  gptChatModel: 'gpt-4o-mini',
  geminiChatModel: 'gemini-2.0-flash',
  ollamaChatModel: 'qwen3:4b',
  forceTouch: false,
  showButtonLabels: true,
  syntacticDeep: false,
  showMedia: false,
  previewDescription: true,
})

/** Retired Claude chat model ids and what they are read as. */
export const CLAUDE_MODEL_REWRITES: Readonly<Record<string, string>> = {
  'claude-sonnet-4-20250514': 'claude-sonnet-5',
  'claude-sonnet-4-6': 'claude-sonnet-5',
  'claude-opus-4-6': 'claude-opus-5',
}

/** The credential accounts of the three provider keys, in the order they are loaded. */
export const KEY_ACCOUNTS = ['anthropicKey', 'openaiKey', 'googleKey'] as const
export type KeyAccount = (typeof KEY_ACCOUNTS)[number]

function storage(): Storage | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null
  } catch {
    return null
  }
}

function readStoredObject(): Record<string, unknown> | null {
  const text = storage()?.getItem(SETTINGS_STORAGE_KEY)
  if (!text) return null
  const parsed: unknown = JSON.parse(text)
  return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null
}

/**
 * The record at start: the defaults with the stored members laid over them,
 * a retired Claude chat model and a parser model its provider does not offer
 * mended (and the mended record written back at once).
 */
export function loadSettingsRecord(): Record<string, unknown> {
  try {
    const stored = readStoredObject()
    if (!stored) return { ...SETTINGS_DEFAULTS }
    const merged: Record<string, unknown> = { ...SETTINGS_DEFAULTS, ...stored }
    let mended = false
    const model = merged.claudeChatModel
    if (typeof model === 'string' && Object.hasOwn(CLAUDE_MODEL_REWRITES, model)) {
      merged.claudeChatModel = CLAUDE_MODEL_REWRITES[model]
      mended = true
    }
    // A parser model its provider does not offer would be asked of that provider all the same.
    const provider = merged.parserProvider
    if (isProviderId(provider)) {
      const parserModel = parserModelFor(provider, String(merged.parserModel))
      if (parserModel !== merged.parserModel) {
        merged.parserModel = parserModel
        mended = true
      }
    }
    if (mended) storage()?.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(merged))
    return merged
  } catch {
    return { ...SETTINGS_DEFAULTS }
  }
}

/** A key member still found in the stored record (from before keys moved to the credential store). */
function oldKey(account: KeyAccount): string {
  try {
    const v = readStoredObject()?.[account]
    return typeof v === 'string' ? v : ''
  } catch {
    return ''
  }
}

export const useSettingsStore = defineStore('settings', () => {
  const rec = loadSettingsRecord()
  // Values are taken as stored, whatever their type.
  const valueRefs = {
    defaultModel: ref(rec.defaultModel as string),
    tokenBudget: ref(rec.tokenBudget as number),
    noiseDefault: ref(rec.noiseDefault as boolean),
    accurateNoise: ref(rec.accurateNoise as boolean),
    parserProvider: ref(rec.parserProvider as string),
    parserModel: ref(rec.parserModel as string),
    claudeChatModel: ref(rec.claudeChatModel as string),
    gptChatModel: ref(rec.gptChatModel as string),
    geminiChatModel: ref(rec.geminiChatModel as string),
    ollamaChatModel: ref(rec.ollamaChatModel as string),
    forceTouch: ref(rec.forceTouch as boolean),
    showButtonLabels: ref(rec.showButtonLabels as boolean),
    syntacticDeep: ref(rec.syntacticDeep as boolean),
    showMedia: ref(rec.showMedia as boolean),
    previewDescription: ref(rec.previewDescription as boolean),
  } satisfies { [K in keyof StoredSettings]: Ref<StoredSettings[K]> }
  const { parserProvider, parserModel } = valueRefs

  const anthropicKey = ref('')
  const openaiKey = ref('')
  const googleKey = ref('')
  const keyRefs = { anthropicKey, openaiKey, googleKey }

  /** Changes one of the fifteen values in memory; it takes effect at once and is stored by the next `save`. */
  function setValue<K extends keyof StoredSettings>(key: K, value: StoredSettings[K]): void {
    valueRefs[key].value = value
  }

  /** Changes a provider key in memory; the providers use it at once, `storeKeys` stores it. */
  function setKey(account: KeyAccount, value: string): void {
    keyRefs[account].value = value
  }

  /** Chooses the parser provider; a parser model it does not offer becomes its recommended one. */
  function setParserProvider(id: string): void {
    parserProvider.value = id
    parserModel.value = parserModelFor(id, parserModel.value)
  }

  /** Writes the fifteen values (and nothing else) to local storage. */
  function save(): void {
    writeRecord({})
  }

  /** Writes the fifteen values, followed by old key members that could not be moved yet. */
  function writeRecord(unmovedKeys: Partial<Record<KeyAccount, string>>): void {
    const record: Record<string, unknown> = {}
    for (const k of SETTINGS_KEYS) record[k] = valueRefs[k].value
    Object.assign(record, unmovedKeys)
    storage()?.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(record))
  }

  /** Fills the keys from the credential store, moving keys still held by the old record into it. */
  async function loadKeys(): Promise<void> {
    let moved = false
    // A key the credential store did not take must stay in the record, or it would be lost
    // when the record is rewritten for the keys that did move.
    const unmoved: Partial<Record<KeyAccount, string>> = {}
    for (const account of KEY_ACCOUNTS) {
      const old = oldKey(account)
      let value: string
      try {
        const secret = await invoke<string | null>('get_secret', { key: account })
        value = typeof secret === 'string' ? secret : ''
        if (value === '' && old !== '') {
          await invoke('set_secret', { key: account, value: old })
          value = old
          moved = true
        }
      } catch {
        value = old
        if (old !== '') unmoved[account] = old
      }
      keyRefs[account].value = value
    }
    if (moved) writeRecord(unmoved)
  }

  /**
   * Stores each non-empty key and removes each empty one, all three at once.
   * A failure leaves that key in memory for the run; resolves with the accounts
   * that could not be written (empty when all three were).
   */
  async function storeKeys(): Promise<KeyAccount[]> {
    const failed = await Promise.all(
      KEY_ACCOUNTS.map(async (account) => {
        const value = keyRefs[account].value
        try {
          if (value) await invoke('set_secret', { key: account, value })
          else await invoke('delete_secret', { key: account })
          return null
        } catch {
          return account
        }
      }),
    )
    return failed.filter((a): a is KeyAccount => a !== null)
  }

  /** As `storeKeys`, for callers that only need it done; failures are ignored. */
  async function saveKeys(): Promise<void> {
    await storeKeys()
  }

  return {
    ...valueRefs,
    anthropicKey,
    openaiKey,
    googleKey,
    setValue,
    setKey,
    setParserProvider,
    save,
    loadKeys,
    saveKeys,
    storeKeys,
  }
})
