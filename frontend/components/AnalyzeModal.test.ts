// @vitest-environment jsdom
// The analysis dialog against a fake local model server, with the real stores
// and an in-process database.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { errorReply, openaiTextReply } from '../../tests/fakes/modelServer'
import * as db from '../data/db'
import { makeAtom, makeSession } from '../data/testing/fixtures'
import { useFreshStoresAndDb } from '../data/testing/freshStores'
import { useLocalModelServer } from '../providers/testing/localModel'
import { useAtomsStore } from '../stores/atoms'
import { useHistoryStore } from '../stores/history'
import { useSessionsStore } from '../stores/sessions'
import { useSettingsStore } from '../stores/settings'
import { useUsageStore } from '../stores/usage'
import AnalyzeModal from './AnalyzeModal.vue'
import { ANALYZE_PROMPT } from '../parsing/chatPrompts'
import { until } from './testing/waits'

const server = useLocalModelServer()
const stores = useFreshStoresAndDb()
let wrapper: VueWrapper | null = null

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

/** A stored session with the given atoms, active, and the dialog mounted open. */
async function openWith(atoms: { title: string; body: string }[]) {
  const sessions = useSessionsStore()
  const session = makeSession({ id: 's1', title: 'Cities' })
  await db.saveSession(session)
  sessions.replaceSessions([session])
  sessions.setActive('s1')
  useSettingsStore().setValue('defaultModel', 'ollama')
  useAtomsStore().addAtoms(atoms.map((a, i) => makeAtom({ id: `a${i}`, session_id: 's1', ...a, x: 0, y: i * 72 })))
  useAtomsStore().resetHistory()
  wrapper = mount(AnalyzeModal, { props: { open: true }, attachTo: document.body })
  await nextTick()
}
const reply = () => wrapper!.find('.session-modal__reply').text()
const sendButton = () => wrapper!.findAll('button').find((b) => ['Send', 'Analyzing…'].includes(b.text()))!

describe('layout', () => {
  it('says so when the session has no atoms', async () => {
    await openWith([])
    expect(wrapper!.text()).toContain('This session has no atoms to analyze.')
    expect(wrapper!.find('textarea').exists()).toBe(false)
  })

  it.each([
    [1, '1 atom'],
    [2, '2 atoms'],
  ])('counts %i atoms and estimates the tokens', async (n, count) => {
    await openWith(Array.from({ length: n }, (_, i) => ({ title: `T${i}`, body: 'b' })))
    const context = Array.from({ length: n }, (_, i) => `[ATOM: T${i}]\nb`).join('\n\n')
    expect(wrapper!.find('.session-modal__count').text()).toBe(`${count} · ~${Math.ceil(context.length / 4)} tokens`)
    await wrapper!.find('textarea').setValue('12345678')
    expect(wrapper!.find('.session-modal__count').text()).toBe(`${count} · ~${Math.ceil((context.length + 8) / 4)} tokens`)
    expect(document.activeElement).toBe(wrapper!.find('textarea').element)
    expect(reply()).toBe('The response will appear here.')
  })

  it('warns from 80 % of the token budget', async () => {
    useSettingsStore().tokenBudget = 1250
    // "[ATOM: A]\n" is 10 characters: 3989 more make a context of 3999, 1000 tokens.
    await openWith([{ title: 'A', body: 'x'.repeat(3989) }])
    expect(wrapper!.find('.session-modal__warning').text()).toBe(
      'This session is large (~1,000 tokens, budget 1,250). The request may be costly or hit model limits.'.replace(
        /1,000|1,250/g,
        (m) => Number(m.replace(',', '')).toLocaleString(),
      ),
    )
    useSettingsStore().tokenBudget = 1251
    await nextTick()
    expect(wrapper!.find('.session-modal__warning').exists()).toBe(false)
  })
})

describe('asking', () => {
  it('sends the atoms and the question, shows the answer as text, and keeps it as a new root atom', async () => {
    await openWith([
      { title: 'A', body: 'a' },
      { title: 'B', body: '' },
    ])
    server.enqueue({ ...openaiTextReply('<b>Two</b> atoms.\nSecond line.', { prompt_tokens: 40, completion_tokens: 6 }), delayMs: 150 })
    await wrapper!.find('textarea').setValue('  How many?  ')
    await wrapper!.find('textarea').trigger('keydown', { key: 'Enter' })
    expect(reply()).toBe('Waiting for Ollama (local)…')
    expect(sendButton().text()).toBe('Analyzing…')
    await until(() => !reply().startsWith('Waiting'))

    expect((server.calls[0].body as { messages: unknown }).messages).toEqual([
      { role: 'system', content: ANALYZE_PROMPT },
      { role: 'user', content: '[ATOM: A]\na\n\n[ATOM: B]\n\n\nDomanda: How many?' },
    ])
    expect(reply()).toBe('<b>Two</b> atoms.\nSecond line.')
    expect(wrapper!.find('.session-modal__reply b').exists()).toBe(false)
    expect(useUsageStore().sessionChatInput).toBe(40)
    expect(useSessionsStore().activeSession!.token_count).toBe(0)

    const keep = wrapper!.findAll('button').find((b) => b.text() === 'Set to Independent Atom')!
    await keep.trigger('click')
    await until(() => (wrapper!.emitted('close') ?? []).length > 0)
    const kept = useAtomsStore().atoms.find((a) => a.title === 'How many?')!
    expect(kept).toMatchObject({ parent_id: null, depth: 0, body: '<b>Two</b> atoms.\nSecond line.', session_id: 's1' })
    expect(stores.fresh.conn.rows(`SELECT title, parent_id FROM atoms WHERE id = '${kept.id}'`)).toEqual([{ title: 'How many?', parent_id: null }])
    expect(useHistoryStore()._stack).toHaveLength(2)
    expect(wrapper!.find('textarea').element.value).toBe('')
  })

  it('stays open and says so when the answer could not be kept; keeping it again stores it once', async () => {
    await openWith([{ title: 'A', body: 'a' }])
    server.enqueue(openaiTextReply('the answer'))
    await wrapper!.find('textarea').setValue('Q')
    await sendButton().trigger('click')
    await until(() => reply() === 'the answer')
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    stores.fresh.conn.failNext((st) => st.query.startsWith('INSERT OR REPLACE INTO atoms'))
    const keep = () => wrapper!.findAll('button').find((b) => b.text() === 'Set to Independent Atom')!
    await keep().trigger('click')
    await until(() => wrapper!.find('.session-modal__keep-error').exists(), 'the message that it was not kept')
    expect(wrapper!.find('.session-modal__keep-error').text()).toBe('The answer was not kept (injected failure). Try again.')
    expect(wrapper!.emitted('close')).toBeUndefined()
    expect(reply()).toBe('the answer')
    await db.operationsEnded()
    const keptRows = () => stores.fresh.conn.rows("SELECT title FROM atoms WHERE title = 'Q'")
    expect(useAtomsStore().atoms.filter((a) => a.title === 'Q')).toEqual([])
    expect(keptRows()).toEqual([])
    log.mockRestore()

    await keep().trigger('click')
    await until(() => (wrapper!.emitted('close') ?? []).length > 0)
    await db.operationsEnded()
    expect(useAtomsStore().atoms.filter((a) => a.title === 'Q')).toHaveLength(1)
    expect(keptRows()).toEqual([{ title: 'Q' }])
  })

  // The note stays 1.5 s by design, on any machine, before a busy one adds its own time.
  it('Copy puts the answer on the clipboard and says so for 1.5 s', { timeout: 20_000 }, async () => {
    const copied: string[] = []
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t: string) => void copied.push(t) }, configurable: true })
    await openWith([{ title: 'A', body: 'a' }])
    server.enqueue(openaiTextReply('the answer'))
    await wrapper!.find('textarea').setValue('Q')
    await sendButton().trigger('click')
    await until(() => reply() === 'the answer')
    const copy = () => wrapper!.findAll('.session-modal__actions button')[0]
    await copy().trigger('click')
    await until(() => copy().text() === 'Copied ✓')
    expect(copied).toEqual(['the answer'])
    await until(() => copy().text() === 'Copy')
    expect(copy().text()).toBe('Copy')
    delete (navigator as { clipboard?: unknown }).clipboard
  })

  it('shows a provider failure as the error text', async () => {
    await openWith([{ title: 'A', body: 'a' }])
    server.enqueue(errorReply('ollama', 400, 'model "qwen" not found'))
    await wrapper!.find('textarea').setValue('Q')
    await sendButton().trigger('click')
    await until(() => !reply().startsWith('Waiting'))
    expect(reply()).toContain('model "qwen" not found')
    expect(wrapper!.findAll('button').some((b) => b.text() === 'Copy')).toBe(false)
  })

  it('Escape in the question box closes the dialog', async () => {
    await openWith([{ title: 'A', body: 'a' }])
    await wrapper!.find('textarea').setValue('draft')
    await wrapper!.find('textarea').trigger('keydown', { key: 'Escape' })
    expect(wrapper!.emitted('close')).toHaveLength(1)
    expect(wrapper!.find('textarea').element.value).toBe('')
  })

  it('goes on after closing and shows the answer when opened again; a blank question sends nothing', async () => {
    await openWith([{ title: 'A', body: 'a' }])
    await wrapper!.find('textarea').setValue('   ')
    await wrapper!.find('textarea').trigger('keydown', { key: 'Enter' })
    expect(sendButton().attributes('disabled')).toBeDefined()
    expect(server.calls).toHaveLength(0)

    server.enqueue({ ...openaiTextReply('late answer'), delayMs: 150 })
    await wrapper!.find('textarea').setValue('Q')
    await sendButton().trigger('click')
    await wrapper!.find('.session-modal__close').trigger('click')
    expect(wrapper!.emitted('close')).toHaveLength(1)
    await wrapper!.setProps({ open: false })
    await until(() => server.calls.length === 1 && !reply().startsWith('Waiting'))
    await wrapper!.setProps({ open: true })
    expect(reply()).toBe('late answer')
  })
})
