// @vitest-environment jsdom
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { ExtractPayload } from '../api/extract'
import { useAtomsStore } from '../stores/atoms'
import { useHistoryStore } from '../stores/history'
import { usePageImportStore } from '../stores/pageImport'
import { useSessionsStore } from '../stores/sessions'
import { useSettingsStore } from '../stores/settings'
import { useFreshDb } from '../data/testing/fixtures'
import type { SqlJsConnection } from '../data/testing/sqlJsConnection'
import { applyStoredTheme, runStartup } from './startup'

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

describe('start-up sequence', () => {
  let conn: SqlJsConnection
  let log: string[]
  let listeners: Map<string, (payload: unknown) => void>

  beforeEach(async () => {
    setActivePinia(createPinia())
    localStorage.clear()
    document.documentElement.removeAttribute('data-theme')
    conn = (await useFreshDb()).conn
    log = []
    listeners = new Map()
    window.__KAVRI_IPC__ = {
      async invoke(command, args) {
        const a = args as Record<string, unknown>
        log.push(command === 'get_secret' ? `get_secret:${String(a.key)}:theme=${document.documentElement.getAttribute('data-theme')}` : command)
        if (command === 'get_secret') return a.key === 'openaiKey' ? 'sk-stored' : null
        if (command === 'plugin:event|listen') return null
        throw `Command ${command} not found`
      },
      addListener(event, handler) {
        listeners.set(event, handler)
        return 1
      },
      removeListener: () => undefined,
    }
  })

  function hooks() {
    return {
      registerKeyboard: () => log.push('keyboard'),
      startUpdateCheck: () => log.push(`update:noise=${usePageImportStore().includeNoise}`),
    }
  }

  it('runs keyboard, theme, keys, update check, defaults, data, subscription in that order', async () => {
    localStorage.setItem('kavri-theme', 'light')
    localStorage.setItem('kavri_settings', JSON.stringify({ noiseDefault: false, defaultModel: 'ollama', tokenBudget: 4000 }))
    conn.failWhen = () => {
      if (log[log.length - 1] !== 'sql') log.push(`sql:noise=${usePageImportStore().includeNoise}`)
      log.push('sql')
      return false
    }
    await runStartup(hooks())
    const steps = log.filter((l) => l !== 'sql')
    expect(steps).toEqual([
      'keyboard',
      'get_secret:anthropicKey:theme=light',
      'get_secret:openaiKey:theme=light',
      'get_secret:googleKey:theme=light',
      // defaults are not yet taken while the update check starts
      'update:noise=true',
      // ... but are before the database is first touched
      'sql:noise=false',
      'plugin:event|listen',
    ])
    const sessions = useSessionsStore()
    const settings = useSettingsStore()
    expect([settings.defaultModel, settings.tokenBudget]).toEqual(['ollama', 4000])
    expect(settings.openaiKey).toBe('sk-stored')
    expect(sessions.activeSessionId).toBe('guide-welcome')

    // The subscription delivers pages to the import dialog.
    const page: ExtractPayload = { html: '<h1>x</h1>', source_url: null, source_title: 'X' }
    listeners.get('kavri://extract')!(page)
    expect(usePageImportStore().importDialogOpen).toBe(true)
    expect(usePageImportStore().pendingPage).toEqual(page)
  })

  it('still subscribes when the data block fails, and logs the failure', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    conn.failWhen = () => true
    await runStartup(hooks())
    expect(err).toHaveBeenCalledWith('[kavri:init]', expect.anything())
    expect(log[log.length - 1]).toBe('plugin:event|listen')
    expect(listeners.has('kavri://extract')).toBe(true)
    err.mockRestore()
  })

  it('goes on without pages when the subscription is refused', async () => {
    window.__KAVRI_IPC__!.invoke = async (command) => {
      if (command === 'get_secret') return null
      throw 'Command plugin:event|listen not allowed'
    }
    await expect(runStartup(hooks())).resolves.toBeNull()
  })
})
