// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import ClipboardTray from './ClipboardTray.vue'
import { useAtomsStore } from '../../../stores/atoms'
import { useClipboardStore } from '../../../stores/clipboard'
import { useHistoryStore } from '../../../stores/history'
import { useSessionsStore } from '../../../stores/sessions'
import { makeAtom, makeSession, useFreshDb, type FreshDb } from '../../../data/testing/fixtures'
import { operationsEnded, saveSession } from '../../../data/db'

let fresh: FreshDb
let centre: { x: number; y: number }

beforeEach(async () => {
  setActivePinia(createPinia())
  fresh = await useFreshDb()
  await saveSession(makeSession())
  centre = { x: 1000, y: 700 }
  const sessions = useSessionsStore()
  sessions.replaceSessions([makeSession()])
  sessions.setActive('s1')
  const atoms = useAtomsStore()
  atoms.addAtoms([
    makeAtom({ id: 'r', title: 'A root with a rather long title that the chip cuts', x: 100, y: 100 }),
    makeAtom({ id: 'c', title: 'Child', parent_id: 'r', depth: 1, x: 100, y: 230 }),
    makeAtom({ id: 'leaf', title: '<i>Leaf</i>', x: 600, y: 100 }),
  ])
  atoms.resetHistory()
})

function mountTray() {
  return mount(ClipboardTray, { props: { viewCentre: () => centre } })
}
const chips = (w: ReturnType<typeof mountTray>) => w.findAll('[data-testid="clipboard-chip"]')

describe('ClipboardTray', () => {
  it('is not there while the clipboard is empty', () => {
    expect(mountTray().find('[data-testid="clipboard-tray"]').exists()).toBe(false)
  })

  it('shows one chip per entry with its root title (as text) and the three buttons', async () => {
    const w = mountTray()
    const clipboard = useClipboardStore()
    clipboard.copy('r')
    clipboard.copy('leaf')
    await flushPromises()
    expect(chips(w).map((c) => c.find('.clipboard-tray__title').text())).toEqual([
      'A root with a rather long title that the chip cuts',
      '<i>Leaf</i>',
    ])
    expect(w.find('i').exists()).toBe(false)
    expect(chips(w)[0].findAll('button').map((b) => [b.text(), b.attributes('title')])).toEqual([
      ['Paste', 'Paste at canvas center'],
      ['↳', 'Paste as child of a specific atom'],
      ['×', 'Remove from clipboard'],
    ])
  })

  it('pastes an entry at the centre of the view, stored and recorded as one undo step', async () => {
    const w = mountTray()
    useClipboardStore().copy('r')
    await flushPromises()
    await chips(w)[0].find('[data-action="paste"]').trigger('click')
    await flushPromises()
    const atoms = useAtomsStore()
    const pasted = atoms.atoms.slice(3)
    expect(pasted.map((a) => a.title)).toEqual(['A root with a rather long title that the chip cuts', 'Child'])
    expect(pasted[0].parent_id).toBeNull()
    expect(pasted[1].parent_id).toBe(pasted[0].id)
    expect(pasted.map((a) => atoms.positions.get(a.id))).toEqual([
      { x: 1000, y: 700 },
      { x: 1000, y: 830 },
    ])
    const stored = fresh.conn.rows('SELECT id, x, y FROM atoms ORDER BY y')
    expect(stored).toEqual([
      { id: pasted[0].id, x: 1000, y: 700 },
      { id: pasted[1].id, x: 1000, y: 830 },
    ])
    expect(useHistoryStore().canUndo).toBe(true)
  })

  it('pastes nothing without an active session', async () => {
    const w = mountTray()
    useClipboardStore().copy('leaf')
    useSessionsStore().setActive(null)
    await flushPromises()
    await chips(w)[0].find('[data-action="paste"]').trigger('click')
    await operationsEnded()
    expect(useAtomsStore().atoms).toHaveLength(3)
    expect(fresh.conn.rows('SELECT id FROM atoms')).toEqual([])
  })

  it('↳ arms the entry for a drop, shows it, and a second press cancels', async () => {
    const w = mountTray()
    const clipboard = useClipboardStore()
    clipboard.copy('r')
    clipboard.copy('leaf')
    await flushPromises()
    const drop = (i: number) => chips(w)[i].find('[data-action="drop"]')
    await drop(1).trigger('click')
    expect(clipboard.pendingDropIndex).toBe(1)
    expect(drop(1).attributes('aria-pressed')).toBe('true')
    expect(drop(0).attributes('aria-pressed')).toBe('false')
    await drop(0).trigger('click')
    expect(clipboard.pendingDropIndex).toBe(0)
    await drop(0).trigger('click')
    expect(clipboard.pendingDropIndex).toBeNull()
    expect(drop(0).attributes('aria-pressed')).toBe('false')
  })

  it('× removes its entry; the pending drop follows the entries', async () => {
    const w = mountTray()
    const clipboard = useClipboardStore()
    clipboard.copy('r')
    clipboard.copy('c')
    clipboard.copy('leaf')
    await flushPromises()
    await chips(w)[2].find('[data-action="drop"]').trigger('click')
    await chips(w)[0].find('[data-action="remove"]').trigger('click')
    expect(chips(w).map((c) => c.find('.clipboard-tray__title').text())).toEqual(['Child', '<i>Leaf</i>'])
    expect(clipboard.pendingDropIndex).toBe(1)
    expect(chips(w)[1].find('[data-action="drop"]').attributes('aria-pressed')).toBe('true')
    await chips(w)[1].find('[data-action="remove"]').trigger('click')
    await chips(w)[0].find('[data-action="remove"]').trigger('click')
    expect(clipboard.pendingDropIndex).toBeNull()
    expect(w.find('[data-testid="clipboard-tray"]').exists()).toBe(false)
  })
})
