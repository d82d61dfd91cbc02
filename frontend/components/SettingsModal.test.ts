// @vitest-environment jsdom
// The real dialog and stores; the host's secret commands answer from an
// in-memory credential map at the command-channel boundary, and the database
// is the in-process sql.js one.
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import SettingsModal from './SettingsModal.vue'
import GeneralTab from './settings/GeneralTab.vue'
import { until } from './testing/waits'
import { typedTokenBudget } from './settings/modelOptions'
import { useSettingsStore } from '../stores/settings'
import { useSessionsStore } from '../stores/sessions'
import { useUsageStore } from '../stores/usage'
import { seedGuides } from '../data/db'
import { makeSession, useFreshDb } from '../data/testing/fixtures'
import type { SqlJsConnection } from '../data/testing/sqlJsConnection'

let secrets: Map<string, string>
let refuse: Set<string>

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  secrets = new Map()
  refuse = new Set()
  window.__KAVRI_IPC__ = {
    async invoke(command, args) {
      const a = args as Record<string, unknown>
      if (refuse.has(`${command}:${String(a.key)}`)) throw `cannot store ${String(a.value)}`
      if (command === 'set_secret') secrets.set(String(a.key), String(a.value))
      else if (command === 'delete_secret') secrets.delete(String(a.key))
      else throw `Command ${command} not found`
      return null
    },
    addListener: () => 0,
    removeListener: () => undefined,
  }
})
afterEach(() => vi.useRealTimers())

const open = () => mount(SettingsModal, { props: { open: true }, attachTo: document.body })
const tabButton = (w: ReturnType<typeof open>, name: string) =>
  w.findAll('.settings-modal__tab').find((b) => b.text() === name)!

describe('typed token budget', () => {
  it.each([
    ['50000', 100000, 50000],
    ['2500000', 100000, 2500000],
    ['', 100000, 100000],
    ['   ', 7000, 7000],
    ['abc', 7000, 7000],
    ['Infinity', 7000, 7000],
    ['1e400', 7000, 7000],
    ['0', 7000, 7000],
    ['-5', 7000, 7000],
  ])('%j over %d gives %d', (raw, current, expected) => {
    expect(typedTokenBudget(raw, current)).toBe(expected)
  })
})

describe('settings dialog', () => {
  it('Save stores the values and keys, the budget is the one warned at, and "Saved" shows for a while', async () => {
    vi.useFakeTimers()
    const w = open()
    const settings = useSettingsStore()
    await w.get('[data-key="anthropicKey"]').setValue('sk-ant-secret')
    await w.get('#set-budget').setValue('30000')
    await w.get('.settings-modal__save').trigger('click')
    await flushPromises()
    expect(w.find('.settings-modal__saved').text()).toBe('Saved')
    expect(secrets.get('anthropicKey')).toBe('sk-ant-secret')
    // 24000 tokens are 80 % of the budget typed, and 24 % of the one before it.
    const sessions = useSessionsStore()
    sessions.replaceSessions([makeSession({ id: 'b', token_count: 24000 })])
    sessions.setActive('b')
    expect(sessions.tokenWarning).toBe(true)
    const stored = localStorage.getItem('kavri_settings')!
    expect(JSON.parse(stored).tokenBudget).toBe(30000)
    expect(stored).not.toContain('sk-ant-secret')
    expect(settings.anthropicKey).toBe('sk-ant-secret')
    vi.advanceTimersByTime(1800)
    await flushPromises()
    expect(w.find('.settings-modal__saved').exists()).toBe(false)
    w.unmount()
  })

  it('a key the credential store refuses: no "Saved", the failure named without the key', async () => {
    refuse.add('set_secret:openaiKey')
    const w = open()
    await w.get('[data-key="openaiKey"]').setValue('sk-proj-very-secret')
    await w.get('.settings-modal__save').trigger('click')
    // The failure shown ends the save.
    await until(() => w.find('.settings-modal__failure').exists(), 'the failure shown')
    expect(w.find('.settings-modal__saved').exists()).toBe(false)
    const failure = w.get('.settings-modal__failure').text()
    expect(failure).toContain('OpenAI')
    expect(failure).not.toContain('sk-proj')
    expect(document.body.textContent).not.toContain('sk-proj-very-secret')
    w.unmount()
  })

  it.each([
    ['ollama', true],
    ['gpt', true],
    ['gemini', false],
  ])('Save with the provider %s makes it the provider of the questions asked from now on (keys stored: %s)', async (provider, stored) => {
    if (!stored) refuse.add('set_secret:googleKey')
    const w = open()
    expect(useSettingsStore().defaultModel).toBe('claude')
    if (!stored) await w.get('[data-key="googleKey"]').setValue('AIza-refused')
    await w.get('#set-provider').setValue(provider)
    await w.get('.settings-modal__save').trigger('click')
    await flushPromises()
    expect(useSettingsStore().defaultModel).toBe(provider)
    w.unmount()
  })

  it('choosing another parser provider shows and saves a model it offers', async () => {
    const w = open()
    const model = w.get<HTMLSelectElement>('#set-parser-model')
    expect(model.element.value).toBe('claude-haiku-4-5-20251001')
    await w.get('#set-parser-provider').setValue('ollama')
    expect(model.element.value).toBe('qwen3:4b')
    expect(model.element.selectedOptions[0]?.textContent).toBe('Qwen3 4B — fast (recommended)')
    await w.get('.settings-modal__save').trigger('click')
    await flushPromises()
    expect(JSON.parse(localStorage.getItem('kavri_settings')!)).toMatchObject({ parserProvider: 'ollama', parserModel: 'qwen3:4b' })
    w.unmount()
  })

  it('an emptied "Max tokens" keeps the budget a number', async () => {
    const w = open()
    await w.get('#set-budget').setValue('')
    await w.get('#set-budget').setValue('junk')
    expect(useSettingsStore().tokenBudget).toBe(100000)
    w.unmount()
  })

  it('keeps its tab and key visibility between openings', async () => {
    const w = open()
    await w.get('.settings-btn--small').trigger('click')
    expect(w.get('[data-key="anthropicKey"]').attributes('type')).toBe('text')
    await tabButton(w, 'Usage').trigger('click')
    await w.setProps({ open: false })
    await w.setProps({ open: true })
    expect(tabButton(w, 'Usage').classes()).toContain('settings-modal__tab--active')
    expect(w.get('[data-key="anthropicKey"]').attributes('type')).toBe('text')
    w.unmount()
  })

  it('a Layout box stores the settings at once; the theme button switches and stores the theme', async () => {
    const w = open()
    await tabButton(w, 'Layout').trigger('click')
    await w.get('[data-setting="forceTouch"]').setValue(true)
    expect(JSON.parse(localStorage.getItem('kavri_settings')!).forceTouch).toBe(true)
    const theme = w.get('.settings-theme')
    expect([theme.text(), theme.attributes('aria-label')]).toEqual(['☽ Dark', 'Switch to light mode'])
    await theme.trigger('click')
    expect([theme.text(), theme.attributes('aria-label')]).toEqual(['☀ Light', 'Switch to dark mode'])
    expect(localStorage.getItem('kavri-theme')).toBe('light')
    expect(document.documentElement.getAttribute('data-theme')).toBe('light')
    w.unmount()
  })

  it('"Reset counter" zeroes both figures', async () => {
    const usage = useUsageStore()
    usage.addChatUsage(1200, 34)
    const w = open()
    await tabButton(w, 'Usage').trigger('click')
    const totals = () => w.findAll('.settings-usage__total').map((e) => e.text())
    expect(totals()).toEqual([`${(1234).toLocaleString()} tokens`, `${(1234).toLocaleString()} tokens`])
    await w.findAll('button').find((b) => b.text() === 'Reset counter')!.trigger('click')
    expect(totals()).toEqual(['0 tokens', '0 tokens'])
    w.unmount()
  })
})

describe('restoring the guides', () => {
  let conn: SqlJsConnection
  beforeEach(async () => {
    conn = (await useFreshDb()).conn
    await seedGuides()
  })

  const guideVersion = () => conn.rows("SELECT value FROM app_meta WHERE key = 'guide_version'")

  it('reloads only after the stored guide version is gone', async () => {
    const reload = vi.fn(() => expect(guideVersion()).toEqual([]))
    const w = mount(GeneralTab, { props: { reload } })
    const restore = () => w.get('.settings-restore')
    await restore().trigger('click')
    expect(restore().text()).toBe('Confirm restore')
    expect(guideVersion()).toHaveLength(1)
    await restore().trigger('click')
    await flushPromises()
    expect(reload).toHaveBeenCalledTimes(1)
    w.unmount()
  })

  it('a failed delete enables the buttons again and stays armed', async () => {
    let refused = false
    conn.failWhen = (s) => {
      const del = s.query.includes('DELETE')
      refused ||= del
      return del
    }
    const reload = vi.fn()
    const w = mount(GeneralTab, { props: { reload } })
    await w.get('.settings-restore').trigger('click')
    await w.get('.settings-restore').trigger('click')
    // The delete was refused and the buttons are back: the restore is over.
    await until(() => refused && w.get('.settings-restore').attributes('disabled') === undefined, 'the refused delete and the buttons back')
    expect(reload).not.toHaveBeenCalled()
    expect(w.get('.settings-restore').text()).toBe('Confirm restore')
    expect(w.get('.settings-restore').attributes('disabled')).toBeUndefined()
    expect(guideVersion()).toHaveLength(1)
    w.unmount()
  })
})
