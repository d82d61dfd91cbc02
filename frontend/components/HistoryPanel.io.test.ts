// @vitest-environment jsdom
// What the user sees in the sessions panel when a session file cannot be read or
// written: the reason, as text, in the panel; nothing for a cancelled dialog.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import * as db from '../data/db'
import { makeSession, useFreshDb } from '../data/testing/fixtures'
import { useSessionsStore } from '../stores/sessions'
import HistoryPanel from './HistoryPanel.vue'
import { until } from './testing/waits'

let wrapper: VueWrapper | null = null
let answer: (command: string) => unknown
/** The host commands the page has called, in order. */
const asked: string[] = []

beforeEach(async () => {
  setActivePinia(createPinia())
  await useFreshDb()
  await db.getDb()
  answer = () => null
  asked.length = 0
  window.__KAVRI_IPC__ = {
    invoke: async (command: string) => {
      asked.push(command)
      return answer(command)
    },
    addListener: () => 0,
    removeListener: () => undefined,
  }
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.restoreAllMocks()
  delete window.__KAVRI_IPC__
})

async function mountPanel() {
  const session = makeSession({ id: 's1', title: 'First' })
  await db.saveSession(session)
  const sessions = useSessionsStore()
  sessions.replaceSessions([{ ...session }])
  sessions.setActive('s1')
  wrapper = mount(HistoryPanel, { props: { open: true }, attachTo: document.body })
  await nextTick()
}
const importButton = () => wrapper!.find('.history-panel__import')
const exportButton = () => wrapper!.find('[data-session-id="s1"] button[aria-label="Export session"]')
/**
 * Waits until the panel has called `command` (count: that many times in all) and
 * no session file is being read or written any more: the click's work is over.
 */
const fileWorkDone = (command: string, count = 1) =>
  until(
    () => asked.filter((c) => c === command).length >= count && wrapper!.find('.history-panel').attributes('data-file-busy') === 'false',
    `${command} called and the panel done with the file`,
  )
const shownError = () => (wrapper!.find('.history-panel__error').exists() ? wrapper!.find('.history-panel__error').text() : null)

function fileSays(text: string) {
  answer = (command) => {
    if (command === 'plugin:dialog|open') return '/picked/file.kavri.json'
    if (command === 'plugin:fs|read_text_file') return text
    throw new Error(`Command ${command} not found`)
  }
}

describe('session file failures in the panel', () => {
  it.each([
    ['not JSON', 'this is not a session', 'Invalid Kavri file: not valid JSON'],
    ['a malformed session', JSON.stringify({ version: 1, session: { id: 1 }, atoms: [] }), 'Invalid Kavri file:'],
    ['markup in the file', '<img src=x onerror=alert(1)>', 'Invalid Kavri file: not valid JSON'],
  ])('an import of %s tells why, as text, and keeps the panel open', async (_name, text, reason) => {
    fileSays(text)
    await mountPanel()
    await importButton().trigger('click')
    await fileWorkDone('plugin:dialog|open')
    expect(shownError()).toContain(reason)
    expect(wrapper!.find('.history-panel__error img').exists()).toBe(false)
    expect(wrapper!.emitted('close')).toBeUndefined()
  })

  it('a failed export tells why', async () => {
    answer = (command) => {
      if (command === 'plugin:dialog|save') return '/picked/out.kavri.json'
      throw 'disk full'
    }
    await mountPanel()
    await exportButton().trigger('click')
    await fileWorkDone('plugin:dialog|save')
    expect(shownError()).toContain('disk full')
  })

  it('a cancelled dialog shows nothing, and the next good try clears an earlier failure', async () => {
    fileSays('junk')
    await mountPanel()
    await importButton().trigger('click')
    await fileWorkDone('plugin:dialog|open')
    expect(shownError()).not.toBeNull()
    answer = () => null
    await importButton().trigger('click')
    await fileWorkDone('plugin:dialog|open', 2)
    expect(shownError()).toBeNull()
    await exportButton().trigger('click')
    await fileWorkDone('plugin:dialog|save')
    expect(shownError()).toBeNull()
  })

  it('closing the panel forgets the failure', async () => {
    fileSays('junk')
    await mountPanel()
    await importButton().trigger('click')
    await fileWorkDone('plugin:dialog|open')
    await wrapper!.setProps({ open: false })
    await wrapper!.setProps({ open: true })
    expect(shownError()).toBeNull()
  })
})
