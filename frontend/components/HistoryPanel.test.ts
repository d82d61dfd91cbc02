// @vitest-environment jsdom
// The sessions panel with the real stores and an in-process database.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import * as db from '../data/db'
import { makeAtom, makeSession, useFreshDb, type FreshDb } from '../data/testing/fixtures'
import { useAtomsStore } from '../stores/atoms'
import { useSessionsStore } from '../stores/sessions'
import { useSkiaStore } from '../stores/skia'
import HistoryPanel from './HistoryPanel.vue'
import { serialiseSessionFile } from '../data/sessionFile'
import { until } from './testing/waits'

let fresh: FreshDb
let wrapper: VueWrapper | null = null
const calls: string[] = []

beforeEach(async () => {
  setActivePinia(createPinia())
  fresh = await useFreshDb()
  await db.getDb()
  calls.length = 0
  // The host channel: dialogs are cancelled unless a test says otherwise.
  window.__KAVRI_IPC__ = {
    invoke: async (command: string) => {
      calls.push(command)
      if (command === 'plugin:dialog|open' || command === 'plugin:dialog|save') return null
      throw new Error(`Command ${command} not found`)
    },
    addListener: () => 0,
    removeListener: () => undefined,
  }
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.restoreAllMocks()
  delete window.__KAVRI_IPC__
})

const rows = (sql: string) => fresh.conn.rows(sql)

const TWO = [makeSession({ id: 's1', title: 'First', updated_at: 3000 }), makeSession({ id: 's2', title: 'Second', updated_at: 2000 })]

/** Stores and lists the sessions (then runs `stored`), and mounts the open panel. */
async function withSessions(list = TWO, stored: () => Promise<unknown> = async () => undefined) {
  const sessions = useSessionsStore()
  for (const s of list) await db.saveSession(s)
  await stored()
  sessions.replaceSessions(list.map((s) => ({ ...s })))
  sessions.setActive(list[0]?.id ?? null)
  wrapper = mount(HistoryPanel, { props: { open: true }, attachTo: document.body })
  await nextTick()
  return sessions
}
const titles = () => wrapper!.findAll('.history-panel__item-title').map((t) => t.text())
const item = (id: string) => wrapper!.find(`[data-session-id="${id}"]`)
const button = (id: string, label: string) => item(id).find(`button[aria-label="${label}"]`)

describe('the list', () => {
  it('shows the empty text only when there is no session', async () => {
    await withSessions([])
    expect(wrapper!.find('.history-panel__empty').text()).toBe('No sessions yet. Start writing.')
    expect(wrapper!.findAll('.history-panel__item')).toHaveLength(0)
  })

  it('pinning moves an entry to the top at once and stores the pin', async () => {
    await withSessions()
    expect(titles()).toEqual(['First', 'Second'])
    await button('s2', 'Pin').trigger('click')
    expect(titles()).toEqual(['Second', 'First'])
    expect(button('s2', 'Unpin').text()).toBe('★')
    await db.operationsEnded()
    expect(rows(`SELECT id, pinned FROM sessions ORDER BY id`)).toEqual([
      { id: 's1', pinned: 0 },
      { id: 's2', pinned: 1 },
    ])
    expect(useSessionsStore().activeSessionId).toBe('s1')
  })

  it('deleting the only session empties the list and leaves none active', async () => {
    const sessions = await withSessions([makeSession({ id: 's1', title: 'Only' })], () =>
      db.saveAtoms([makeAtom({ id: 'a1', session_id: 's1' })]),
    )
    await button('s1', 'Delete session').trigger('click')
    await db.operationsEnded()
    expect(sessions.activeSessionId).toBeNull()
    expect(wrapper!.find('.history-panel__empty').exists()).toBe(true)
    expect(rows('SELECT count(*) AS n FROM sessions')[0].n).toBe(0)
    expect(rows('SELECT count(*) AS n FROM atoms')[0].n).toBe(0)
    expect(wrapper!.emitted('close')).toBeUndefined()
  })
})

describe('rename', () => {
  it.each([
    ['Enter', '  Renamed  ', 'Renamed'],
    ['Enter', '   ', 'First'],
    ['Escape', 'Not kept', 'First'],
  ])('%s with %j leaves the title %j', async (key, text, expected) => {
    await withSessions()
    await item('s1').find('.history-panel__item-title').trigger('dblclick')
    await until(() => item('s1').find('.history-panel__item-title-input').exists(), 'the rename input')
    const input = item('s1').find<HTMLInputElement>('.history-panel__item-title-input')
    expect(document.activeElement).toBe(input.element)
    expect(input.element.value).toBe('First')
    await input.setValue(text)
    await input.trigger('keydown', { key })
    await until(() => !item('s1').find('.history-panel__item-title-input').exists(), 'the rename ended')
    await db.operationsEnded()
    expect(item('s1').find('.history-panel__item-title-input').exists()).toBe(false)
    expect(useSessionsStore().sessions.find((s) => s.id === 's1')!.title).toBe(expected)
    expect(rows(`SELECT title FROM sessions WHERE id = 's1'`)[0].title).toBe(expected)
  })

  it('a click in the rename input does not open the session', async () => {
    await withSessions()
    await button('s2', 'Rename session').trigger('click')
    await until(() => item('s2').find('.history-panel__item-title-input').exists(), 'the rename input')
    await item('s2').find('.history-panel__item-title-input').trigger('click')
    expect(useSessionsStore().activeSessionId).toBe('s1')
  })
})

describe('open and close', () => {
  it('a click on an entry opens it with its atoms and links and closes the panel', async () => {
    await withSessions(TWO, async () => {
      await db.saveAtoms([makeAtom({ id: 'a1', session_id: 's2', x: 5, y: 6 }), makeAtom({ id: 'a2', session_id: 's2', parent_id: 'a1' })])
      await db.saveSkiaLink({ id: 'l1', from_id: 'a1', to_id: 'a2', session_id: 's2' })
    })
    await item('s2').trigger('click')
    await until(() => wrapper!.emitted('close') !== undefined, 'the panel closed')
    expect(useSessionsStore().activeSessionId).toBe('s2')
    expect(useAtomsStore().atoms.map((a) => a.id)).toEqual(['a1', 'a2'])
    expect(useSkiaStore().links.map((l) => l.id)).toEqual(['l1'])
    expect(wrapper!.emitted('close')).toHaveLength(1)
  })

  it('a failing load leaves the session active and the panel open', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await withSessions()
    fresh.conn.failWhen = (st) => st.kind === 'select' && /FROM atoms/i.test(st.query)
    await item('s2').trigger('click')
    // The failure is logged as the open gives up; the panel decides right after.
    await until(() => error.mock.calls.some((c) => c[0] === '[kavri:db] loadAtoms'), 'the failed load logged')
    await db.operationsEnded()
    expect(useSessionsStore().activeSessionId).toBe('s2')
    expect(wrapper!.emitted('close')).toBeUndefined()
    expect(wrapper!.find('.history-panel__item--active').attributes('data-session-id')).toBe('s2')
  })

  it('buttons of an entry never open it', async () => {
    await withSessions()
    for (const label of ['Export session', 'Session info', 'Rename session', 'Pin']) {
      await button('s2', label).trigger('click')
    }
    await until(() => calls.includes('plugin:dialog|save') && wrapper!.find('.history-panel').attributes('data-file-busy') === 'false', 'the export dialog answered and done')
    await db.operationsEnded()
    expect(useSessionsStore().activeSessionId).toBe('s1')
    expect(wrapper!.emitted('close')).toBeUndefined()
  })

  it('a pointer-down outside closes it, one on the toggle does not', async () => {
    const toggle = document.createElement('button')
    toggle.className = 'app__history-toggle'
    toggle.innerHTML = '<span>≡</span>'
    const canvas = document.createElement('div')
    document.body.append(toggle, canvas)
    await withSessions()
    toggle.firstElementChild!.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    wrapper!.find('.history-panel__title').element.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    expect(wrapper!.emitted('close')).toBeUndefined()
    canvas.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    expect(wrapper!.emitted('close')).toHaveLength(1)
    await wrapper!.setProps({ open: false })
    canvas.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    expect(wrapper!.emitted('close')).toHaveLength(1)
    toggle.remove()
    canvas.remove()
  })
})

describe('details', () => {
  it('show only Origin and Created for a session without url, query and parser mode', async () => {
    await withSessions([makeSession({ id: 's1', title: 'Plain', origin: 'extension' })])
    await button('s1', 'Session info').trigger('click')
    const labels = wrapper!.findAll('.history-panel__meta-label').map((l) => l.text())
    expect(labels).toEqual(['Origin', 'Created'])
    expect(wrapper!.find('.history-panel__meta-badge--extension').text()).toBe('extension')
    await wrapper!.find('.history-panel__meta-close').trigger('click')
    expect(wrapper!.find('.history-panel__meta-popup').exists()).toBe(false)
  })

  it('show url, query and parser mode as text', async () => {
    const url = 'https://example.org/<b>page</b>'
    await withSessions([makeSession({ id: 's1', url, query: '<i>q</i>', parserMode: 'semantic' })])
    await button('s1', 'Session info').trigger('click')
    expect(wrapper!.findAll('.history-panel__meta-label').map((l) => l.text())).toEqual(['Origin', 'URL', 'Query', 'Parser', 'Created'])
    expect(wrapper!.find('.history-panel__meta-value--url').text()).toBe(url)
    expect(wrapper!.find('.history-panel__meta-popup b').exists()).toBe(false)
  })
})

describe('session files', () => {
  it('an import makes the copy active with its atoms, stores it and closes the panel', async () => {
    const text = serialiseSessionFile(makeSession({ id: 'old', title: 'From file' }), [makeAtom({ id: 'x1', session_id: 'old', x: 1, y: 2 })], [])
    window.__KAVRI_IPC__!.invoke = async (command: string) => {
      calls.push(command)
      if (command === 'plugin:dialog|open') return '/picked/file.kavri.json'
      if (command === 'plugin:fs|read_text_file') return text
      throw new Error(`Command ${command} not found`)
    }
    const sessions = await withSessions()
    await wrapper!.find('.history-panel__import').trigger('click')
    await until(() => wrapper!.emitted('close') !== undefined, 'the panel closed')
    await db.operationsEnded()
    expect(wrapper!.emitted('close')).toHaveLength(1)
    const copy = sessions.activeSession!
    expect(copy.title).toBe('From file')
    expect(copy.id).not.toBe('old')
    expect(useAtomsStore().atoms.filter((a) => a.session_id === copy.id).map((a) => a.title)).toEqual(['Title'])
    expect(rows(`SELECT title FROM sessions WHERE id = '${copy.id}'`)).toEqual([{ title: 'From file' }])
  })

  it.each([
    ['Import session', 'importSession', 'plugin:dialog|open'],
    ['Export session', 'exportSession', 'plugin:dialog|save'],
  ])('%s failures are logged as [kavri:io] %s and the panel stays open', async (label, op, dialog) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    window.__KAVRI_IPC__!.invoke = async (command: string) => {
      calls.push(command)
      throw new Error('dialog broke')
    }
    await withSessions()
    const target = label === 'Import session' ? wrapper!.find('.history-panel__import') : button('s1', label)
    await target.trigger('click')
    await until(() => calls.includes(dialog) && wrapper!.find('.history-panel').attributes('data-file-busy') === 'false', `${dialog} answered and done`)
    expect(error).toHaveBeenCalledWith(`[kavri:io] ${op}`, expect.objectContaining({ message: 'dialog broke' }))
    expect(wrapper!.emitted('close')).toBeUndefined()
    expect(wrapper!.find('.history-panel__import').text()).toBe('↑')
  })
})
