// @vitest-environment jsdom
// The host's secret commands are replaced by an in-memory credential map at the
// command-channel boundary; everything above it is the real store.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { SETTINGS_DEFAULTS, SETTINGS_KEYS, SETTINGS_STORAGE_KEY, useSettingsStore } from './settings'

interface Call {
  command: string
  args: Record<string, unknown>
}

let secrets: Map<string, string>
let calls: Call[]
let failing: Set<string>

function installChannel() {
  window.__KAVRI_IPC__ = {
    async invoke(command, args) {
      const a = args as Record<string, unknown>
      calls.push({ command, args: a })
      if (failing.has(command) || failing.has(`${command}:${String(a.key)}`)) throw 'credential store unavailable'
      const key = String(a.key)
      switch (command) {
        case 'get_secret':
          return secrets.get(key) ?? null
        case 'set_secret':
          secrets.set(key, String(a.value))
          return null
        case 'delete_secret':
          secrets.delete(key)
          return null
        default:
          throw `Command ${command} not found`
      }
    },
    addListener: () => 0,
    removeListener: () => undefined,
  }
}

const stored = () => JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY) ?? 'null')

beforeEach(() => {
  localStorage.clear()
  secrets = new Map()
  calls = []
  failing = new Set()
  installChannel()
  setActivePinia(createPinia())
})

afterEach(() => {
  delete window.__KAVRI_IPC__
})

describe('loading the record', () => {
  it('gives the fifteen defaults without a stored record, and save writes them in order', () => {
    const s = useSettingsStore()
    for (const k of SETTINGS_KEYS) expect(s[k]).toBe(SETTINGS_DEFAULTS[k])
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBeNull()
    s.save()
    const text = localStorage.getItem(SETTINGS_STORAGE_KEY)!
    expect(Object.keys(JSON.parse(text))).toEqual([...SETTINGS_KEYS])
    expect(text).toBe(JSON.stringify(SETTINGS_DEFAULTS))
    expect(text).not.toMatch(/\s/)
  })

  it.each([
    ['one stored member', '{"tokenBudget":5000}', { tokenBudget: 5000 }],
    ['values taken as stored, whatever their type', '{"tokenBudget":"lots","showMedia":1}', { tokenBudget: 'lots', showMedia: 1 }],
    ['not JSON', '{oops', {}],
    ['a JSON list', '[1,2]', {}],
    ['JSON null', 'null', {}],
    ['empty text', '', {}],
  ])('%s', (_name, text, expected) => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, text)
    const s = useSettingsStore()
    for (const k of SETTINGS_KEYS) expect(s[k]).toEqual(k in expected ? expected[k as keyof typeof expected] : SETTINGS_DEFAULTS[k])
    // Nothing is written back, so a bad text stays until the next save.
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBe(text)
  })

  it.each([
    ['claude-sonnet-4-20250514', 'claude-sonnet-5'],
    ['claude-sonnet-4-6', 'claude-sonnet-5'],
    ['claude-opus-4-6', 'claude-opus-5'],
  ])('reads the retired model %s as %s and rewrites the record at once', (old, now) => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ claudeChatModel: old, extra: 'kept', tokenBudget: 7 }))
    expect(useSettingsStore().claudeChatModel).toBe(now)
    expect(stored()).toEqual({ ...SETTINGS_DEFAULTS, tokenBudget: 7, claudeChatModel: now, extra: 'kept' })
  })

  it.each([
    ['a cloud model with the local server', { parserProvider: 'ollama', parserModel: 'claude-haiku-4-5-20251001' }, 'qwen3:4b'],
    ['a provider stored without its model', { parserProvider: 'gpt' }, 'gpt-4o-mini'],
  ])('mends a parser model its provider does not offer at once: %s', (_n, record, model) => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ ...record, extra: 'kept' }))
    expect(useSettingsStore().parserModel).toBe(model)
    expect(stored()).toEqual({ ...SETTINGS_DEFAULTS, ...record, parserModel: model, extra: 'kept' })
  })

  it('leaves a parser model its provider offers, and one of an unknown provider, as stored', () => {
    for (const record of [{ parserProvider: 'ollama', parserModel: 'mistral:7b' }, { parserProvider: 'other', parserModel: 'x' }]) {
      const text = JSON.stringify(record)
      localStorage.setItem(SETTINGS_STORAGE_KEY, text)
      setActivePinia(createPinia())
      expect(useSettingsStore().parserModel).toBe(record.parserModel)
      expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBe(text)
    }
  })

  it('another parser provider brings one of its models along; a model it offers stays', () => {
    const s = useSettingsStore()
    s.setParserProvider('ollama')
    expect([s.parserProvider, s.parserModel]).toEqual(['ollama', 'qwen3:4b'])
    s.parserModel = 'llama3.2:3b'
    s.setParserProvider('ollama')
    expect(s.parserModel).toBe('llama3.2:3b')
    s.setParserProvider('gemini')
    s.save()
    expect(stored()).toMatchObject({ parserProvider: 'gemini', parserModel: 'gemini-2.0-flash' })
  })

  it('save drops members of other names, keys included', () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ anthropicKey: 'sk-old', other: 1, forceTouch: true }))
    const s = useSettingsStore()
    s.parserModel = 'changed'
    s.save()
    expect(stored()).toEqual({ ...SETTINGS_DEFAULTS, forceTouch: true, parserModel: 'changed' })
  })
})

describe('keys', () => {
  it('loads the three keys from the credential store in order', async () => {
    secrets.set('anthropicKey', 'A').set('openaiKey', 'O')
    const s = useSettingsStore()
    expect([s.anthropicKey, s.openaiKey, s.googleKey]).toEqual(['', '', ''])
    await s.loadKeys()
    expect([s.anthropicKey, s.openaiKey, s.googleKey]).toEqual(['A', 'O', ''])
    expect(calls.map((c) => [c.command, c.args.key])).toEqual([
      ['get_secret', 'anthropicKey'],
      ['get_secret', 'openaiKey'],
      ['get_secret', 'googleKey'],
    ])
  })

  it('moves a key from the old record into the credential store and out of the record', async () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ anthropicKey: 'sk-old', tokenBudget: 9 }))
    const s = useSettingsStore()
    await s.loadKeys()
    expect(s.anthropicKey).toBe('sk-old')
    expect(secrets.get('anthropicKey')).toBe('sk-old')
    expect(calls).toContainEqual({ command: 'set_secret', args: { key: 'anthropicKey', value: 'sk-old' } })
    expect(stored()).toEqual({ ...SETTINGS_DEFAULTS, tokenBudget: 9 })
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).not.toContain('sk-old')
  })

  it('prefers the credential store and leaves the record as it was', async () => {
    const text = JSON.stringify({ anthropicKey: 'sk-old' })
    localStorage.setItem(SETTINGS_STORAGE_KEY, text)
    secrets.set('anthropicKey', 'sk-new')
    const s = useSettingsStore()
    await s.loadKeys()
    expect(s.anthropicKey).toBe('sk-new')
    expect(secrets.get('anthropicKey')).toBe('sk-new')
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBe(text)
  })

  it.each(['get_secret', 'set_secret'])('a rejected %s keeps the old member as the key and moves nothing', async (command) => {
    const text = JSON.stringify({ openaiKey: 'sk-o', googleKey: 42 })
    localStorage.setItem(SETTINGS_STORAGE_KEY, text)
    failing.add(command)
    const s = useSettingsStore()
    await s.loadKeys()
    expect([s.anthropicKey, s.openaiKey, s.googleKey]).toEqual(['', 'sk-o', ''])
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBe(text)
  })

  it.each([
    ['set_secret', 'set_secret:openaiKey'],
    ['get_secret', 'get_secret:openaiKey'],
  ])('a key whose move fails (%s) stays in the record while the others move out', async (_name, failure) => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ anthropicKey: 'A-KEY', openaiKey: 'O-KEY', tokenBudget: 3 }))
    failing.add(failure)
    const s = useSettingsStore()
    await s.loadKeys()
    expect([s.anthropicKey, s.openaiKey]).toEqual(['A-KEY', 'O-KEY'])
    expect(secrets.get('anthropicKey')).toBe('A-KEY')
    expect(secrets.has('openaiKey')).toBe(false)
    // The one place that still holds O-KEY keeps it, so the next start can move it.
    expect(stored()).toEqual({ ...SETTINGS_DEFAULTS, tokenBudget: 3, openaiKey: 'O-KEY' })
  })

  it('saveKeys stores non-empty keys, removes empty ones, and ignores failures', async () => {
    secrets.set('openaiKey', 'stale')
    const s = useSettingsStore()
    s.anthropicKey = 'A2'
    s.openaiKey = ''
    s.googleKey = 'G2'
    await s.saveKeys()
    expect(Object.fromEntries(secrets)).toEqual({ anthropicKey: 'A2', googleKey: 'G2' })
    failing.add('set_secret')
    failing.add('delete_secret')
    await expect(s.saveKeys()).resolves.toBeUndefined()
    // The keys never reach local storage.
    s.save()
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).not.toMatch(/A2|G2|Key/)
  })
})
