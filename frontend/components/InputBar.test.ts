// @vitest-environment jsdom
// The input bar's states and keys, against a fake local model server.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick, ref } from 'vue'
import { errorReply, openaiTextReply } from '../../tests/fakes/modelServer'
import { useFreshStoresAndDb } from '../data/testing/freshStores'
import { useLocalModelServer } from '../providers/testing/localModel'
import { useAtomsStore } from '../stores/atoms'
import { useSessionsStore } from '../stores/sessions'
import { useSettingsStore } from '../stores/settings'
import InputBar from './InputBar.vue'
import { INCLUDE_NOISE, IS_INPUT_THINKING } from './injectionKeys'
import { until } from './testing/waits'

const server = useLocalModelServer()
useFreshStoresAndDb()
let wrapper: VueWrapper | null = null
const thinking = ref(false)
const includeNoise = ref(true)

beforeEach(() => {
  useSettingsStore().setValue('defaultModel', 'ollama')
  thinking.value = false
  wrapper = mount(InputBar, { attachTo: document.body, global: { provide: { [IS_INPUT_THINKING as symbol]: thinking, [INCLUDE_NOISE as symbol]: includeNoise } } })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

const trigger = () => wrapper!.find('.input-bar__trigger')
const openPopup = async () => {
  await trigger().trigger('click')
  await nextTick()
  return wrapper!.find('textarea')
}

describe('input bar', () => {
  it('opens the popup with the focus in the text area; Escape closes it and keeps the text', async () => {
    expect(trigger().text()).toBe('Write or paste.')
    const area = await openPopup()
    expect(document.activeElement).toBe(area.element)
    expect(wrapper!.text()).toContain('Shift+Enter for newline · Esc to close')
    await area.setValue('kept')
    await area.trigger('keydown', { key: 'Escape' })
    expect(wrapper!.find('textarea').exists()).toBe(false)
    expect((await openPopup()).element.value).toBe('kept')
  })

  it.each([['   \n  '], ['']])('a blank question %j sends nothing and leaves the popup open', async (text) => {
    const area = await openPopup()
    await area.setValue(text)
    await area.trigger('keydown', { key: 'Enter' })
    expect(wrapper!.find('textarea').exists()).toBe(true)
    expect(wrapper!.find('.input-bar__send').attributes('disabled')).toBeDefined()
    expect(server.calls).toHaveLength(0)
  })

  it('Enter sends: the bar thinks until the atoms are there, and Shift+Enter does not send', async () => {
    server.enqueue({ ...openaiTextReply('## One\nx\n## Two\ny'), delayMs: 150 })
    const area = await openPopup()
    await area.setValue('What now?')
    await area.trigger('keydown', { key: 'Enter', shiftKey: true })
    expect(server.calls).toHaveLength(0)
    await area.trigger('keydown', { key: 'Enter' })
    await nextTick()
    expect(wrapper!.find('textarea').exists()).toBe(false)
    expect(trigger().text()).toBe('Thinking…')
    expect(wrapper!.find('.input-bar__loading').exists()).toBe(true)
    expect(thinking.value).toBe(true)
    await trigger().trigger('click')
    expect(wrapper!.find('textarea').exists()).toBe(false)

    await until(() => !thinking.value)
    expect(trigger().text()).toBe('Write or paste.')
    const atoms = useAtomsStore().atoms
    const root = atoms.find((a) => a.parent_id === null)!
    expect(atoms.filter((a) => a.parent_id === root.id).map((a) => a.title)).toEqual(['One', 'Two'])
    expect(useSessionsStore().activeSession!.title).toBe('What now?')
    expect((await openPopup()).element.value).toBe('')
  })

  it('a question that fails is given back to the bar, and sent again from there', async () => {
    server.enqueue(errorReply('ollama', 404, 'model "fake" not found'), openaiTextReply('## Kept\nx'))
    const area = await openPopup()
    await area.setValue('  Why did it fail?\nSecond line  ')
    await area.trigger('keydown', { key: 'Enter' })
    await until(() => server.calls.length === 1 && !thinking.value)
    expect(useAtomsStore().atoms.map((a) => [a.title, a.body])).toEqual([['Error', '404 model "fake" not found']])
    const again = await openPopup()
    expect(again.element.value).toBe('Why did it fail?\nSecond line')
    await again.trigger('keydown', { key: 'Enter' })
    await until(() => server.calls.length === 2 && !thinking.value)
    expect(useAtomsStore().atoms.some((a) => a.title === 'Kept')).toBe(true)
    expect((await openPopup()).element.value).toBe('')
  })

  it('shows the token banner from 80 % of the budget', async () => {
    const sessions = useSessionsStore()
    const s = sessions.createSession('S', { origin: 'internal' })
    useSettingsStore().setValue('tokenBudget', 1000)
    sessions.updateTokenCount(s.id, 799)
    await nextTick()
    expect(wrapper!.find('.input-bar__warning').exists()).toBe(false)
    sessions.updateTokenCount(s.id, 1)
    await nextTick()
    expect(wrapper!.find('.input-bar__warning').text()).toBe('Token budget at 80%+')
  })
})
