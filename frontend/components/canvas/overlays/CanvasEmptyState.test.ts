// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { ref } from 'vue'
import CanvasEmptyState from './CanvasEmptyState.vue'
import { INCLUDE_NOISE, IS_INPUT_THINKING, IS_LOADING } from '../../injectionKeys'
import { useAtomsStore } from '../../../stores/atoms'
import { useSessionsStore } from '../../../stores/sessions'
import { useHistoryStore } from '../../../stores/history'
import { makeAtom, makeSession, useFreshDb, type FreshDb } from '../../../data/testing/fixtures'

let fresh: FreshDb
beforeEach(async () => {
  setActivePinia(createPinia())
  fresh = await useFreshDb()
})

interface Provided {
  isLoading?: boolean
  isInputThinking?: boolean
  includeNoise?: boolean
}
function mountWith(p: Provided = {}) {
  const provided = {
    isLoading: ref(p.isLoading ?? false),
    isInputThinking: ref(p.isInputThinking ?? false),
    includeNoise: ref(p.includeNoise ?? true),
  }
  const provide = {
    [IS_LOADING as symbol]: provided.isLoading,
    [IS_INPUT_THINKING as symbol]: provided.isInputThinking,
    [INCLUDE_NOISE as symbol]: provided.includeNoise,
  }
  return { w: mount(CanvasEmptyState, { global: { provide } }), provided }
}

const TEXTS = [
  'Type in the input below to create your first atom.',
  'Or use the Kavri Chrome extension to import any web page.',
  '+ Create a blank atom',
]
const texts = (w: ReturnType<typeof mount>) => w.findAll('p, button').map((e) => e.text())

describe('CanvasEmptyState', () => {
  it('shows the first steps and the blank-atom button on an empty canvas', () => {
    const { w } = mountWith()
    expect(texts(w)).toEqual(TEXTS)
    expect(w.find('[data-testid="canvas-loading"]').exists()).toBe(false)
  })

  it.each<[string, Provided, boolean]>([
    ['loading, even with nothing shown', { isLoading: true }, false],
    ['while the input bar is thinking', { isInputThinking: true }, false],
  ])('hides the first steps %s', (_name, p) => {
    const { w } = mountWith(p)
    expect(w.find('[data-testid="canvas-empty"]').exists()).toBe(false)
  })

  it('shows three pulsing dots while loading, also over a map', () => {
    const sessions = useSessionsStore()
    sessions.replaceSessions([makeSession()])
    sessions.setActive('s1')
    useAtomsStore().addAtoms([makeAtom({ x: 0, y: 0 })])
    const { w } = mountWith({ isLoading: true })
    expect(w.findAll('[data-testid="canvas-loading"] .empty-state__dot')).toHaveLength(3)
  })

  it('goes once the session shows an atom, and comes back when noise is left out', async () => {
    const sessions = useSessionsStore()
    sessions.replaceSessions([makeSession()])
    sessions.setActive('s1')
    const { w, provided } = mountWith()
    useAtomsStore().addAtoms([makeAtom({ noise: true, x: 0, y: 0 })])
    await flushPromises()
    expect(w.find('[data-testid="canvas-empty"]').exists()).toBe(false)
    provided.includeNoise.value = false
    await flushPromises()
    expect(texts(w)).toEqual(TEXTS)
  })

  it('without a session, the button makes "New session" with a blank atom, both stored', async () => {
    const { w } = mountWith()
    await w.find('button').trigger('click')
    await flushPromises()
    const sessions = useSessionsStore()
    const atoms = useAtomsStore()
    expect(sessions.activeSession).toMatchObject({ title: 'New session', origin: 'internal', parserMode: 'manual' })
    expect(atoms.atoms).toHaveLength(1)
    expect(atoms.atoms[0]).toMatchObject({ title: 'New atom', parent_id: null, session_id: sessions.activeSessionId })
    expect(atoms.expandedAtomId).toBe(atoms.atoms[0].id)
    expect(fresh.conn.rows('SELECT title FROM sessions')).toEqual([{ title: 'New session' }])
    expect(fresh.conn.rows('SELECT id, session_id FROM atoms')).toEqual([
      { id: atoms.atoms[0].id, session_id: sessions.activeSessionId },
    ])
    // A fresh undo history, holding the empty session as its base.
    expect(useHistoryStore().canUndo).toBe(false)
    expect(w.find('[data-testid="canvas-empty"]').exists()).toBe(false)
  })

  it('with an active session, the button adds the blank atom to it', async () => {
    const sessions = useSessionsStore()
    sessions.replaceSessions([makeSession({ id: 'mine', title: 'Mine' })])
    sessions.setActive('mine')
    const { w } = mountWith()
    await w.find('button').trigger('click')
    await flushPromises()
    expect(sessions.sessions).toHaveLength(1)
    expect(useAtomsStore().atoms.map((a) => a.session_id)).toEqual(['mine'])
    expect(fresh.conn.rows('SELECT id, title FROM sessions')).toEqual([{ id: 'mine', title: 'Mine' }])
  })

  it('two quick presses make one atom', async () => {
    const { w } = mountWith()
    const btn = w.find('button')
    await Promise.all([btn.trigger('click'), btn.trigger('click')])
    await flushPromises()
    expect(useSessionsStore().sessions).toHaveLength(1)
    expect(useAtomsStore().atoms).toHaveLength(1)
  })
})
