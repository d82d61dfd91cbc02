// @vitest-environment jsdom
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import type { ExtractPayload } from '../api/extract'
import { useAtomsStore } from '../stores/atoms'
import { useHistoryStore } from '../stores/history'
import { applyStoredTheme, onPageArrival, type RootState } from './startup'

function root(includeNoise: boolean): RootState {
  return {
    includeNoise: ref(includeNoise),
    pendingPage: ref(null),
    dialogNoise: ref(!includeNoise),
    importDialogOpen: ref(false),
    unlisten: ref(null),
  }
}

describe('page arrival', () => {
  it('replaces a pending page and takes the noise choice from the run', () => {
    const r = root(false)
    const first: ExtractPayload = { html: '<p>a</p>', source_url: 'https://a.example/', source_title: 'A' }
    const second: ExtractPayload = { html: '<p>b</p>', source_url: null, source_title: null }
    onPageArrival(r, first)
    onPageArrival(r, second)
    expect(r.pendingPage.value).toEqual(second)
    expect(r.dialogNoise.value).toBe(false)
    expect(r.importDialogOpen.value).toBe(true)
  })
})

describe('theme', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    [null, 'dark'],
    ['LIGHT', 'dark'],
  ])('stored %s gives %s', (stored, expected) => {
    localStorage.clear()
    if (stored !== null) localStorage.setItem('kavri-theme', stored)
    applyStoredTheme()
    expect(document.documentElement.getAttribute('data-theme')).toBe(expected)
  })
})

describe('atoms store', () => {
  beforeEach(() => setActivePinia(createPinia()))

  const atom = (id: string, session: string, x?: number, y?: number) =>
    ({ id, session_id: session, x, y }) as unknown as Parameters<ReturnType<typeof useAtomsStore>['addAtoms']>[0][number]

  it('keeps stored places, places an unplaced atom by the placement rules, and clears one session', () => {
    const store = useAtomsStore()
    store.addAtoms([atom('a', 's1', 10, 20), atom('b', 's1', 400, 100)])
    store.addAtoms([atom('c', 's2')])
    expect(store.positions.get('a')).toEqual({ x: 10, y: 20 })
    expect(store.positions.get('c')).toEqual({ x: 60, y: 60 })
    store.clearSession('s1')
    expect(store.atoms.map((a) => a.id)).toEqual(['c'])
    expect([...store.positions.keys()]).toEqual(['c'])
  })

  it('makes the present state the first undo snapshot', () => {
    const store = useAtomsStore()
    store.addAtoms([atom('a', 's1', 1, 2)])
    store.resetHistory()
    const history = useHistoryStore()
    expect(history.canUndo).toBe(false)
    expect(history._stack).toHaveLength(1)
  })
})
