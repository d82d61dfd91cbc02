import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useSessionsStore } from './sessions'
import { makeSession } from '../data/testing/fixtures'

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useRealTimers()
})

describe('sessions store', () => {
  it('creates a session in front, active, with only the options given', () => {
    const store = useSessionsStore()
    store.replaceSessions([makeSession({ id: 'old' })])
    vi.useFakeTimers({ now: 5000, toFake: ['Date'] })
    const s = store.createSession('New session', { origin: 'internal', parserMode: 'ai' })
    expect(s.id).toMatch(UUID)
    expect(s).toEqual({ id: s.id, title: 'New session', created_at: 5000, updated_at: 5000, pinned: false, token_count: 0, origin: 'internal', parserMode: 'ai' })
    expect('query' in s).toBe(false)
    expect(store.sessions.map((x) => x.id)).toEqual([s.id, 'old'])
    expect(store.activeSessionId).toBe(s.id)
    expect(store.getMessages(s.id)).toEqual([])
  })

  it('keeps the latest 20 messages and hands out copies', () => {
    const store = useSessionsStore()
    store.setActive('x')
    const before = store.getMessages('x')
    for (let i = 1; i <= 21; i++) store.appendMessage('x', { role: i % 2 ? 'user' : 'assistant', content: `m${i}` })
    const msgs = store.getMessages('x')
    expect(msgs.map((m) => m.content)).toEqual(Array.from({ length: 20 }, (_, i) => `m${i + 2}`))
    expect(before).toEqual([])
    msgs.push({ role: 'user', content: 'mine' })
    expect(store.getMessages('x')).toHaveLength(20)
  })

  it.each([
    [80000, true],
    [79999, false],
  ])('token count %i of 100000 warns: %s', (count, warn) => {
    const store = useSessionsStore()
    store.replaceSessions([makeSession({ id: 'a', token_count: count })])
    expect(store.tokenWarning).toBe(false)
    store.setActive('a')
    expect(store.tokenWarning).toBe(warn)
  })

  it('sorts pinned first, then by last update, keeping store order on ties', () => {
    const store = useSessionsStore()
    store.replaceSessions([
      makeSession({ id: 'today', updated_at: 300 }),
      makeSession({ id: 'tie1', updated_at: 100 }),
      makeSession({ id: 'pinnedOld', updated_at: 1, pinned: true }),
      makeSession({ id: 'tie2', updated_at: 100 }),
    ])
    expect(store.sortedSessions.map((s) => s.id)).toEqual(['pinnedOld', 'today', 'tie1', 'tie2'])
    store.renameSession('tie2', 'x')
    store.togglePin('today')
    store.togglePin('today')
    expect(store.sortedSessions.map((s) => s.id)).toEqual(['pinnedOld', 'today', 'tie1', 'tie2'])
    store.updateTokenCount('tie2', 5)
    expect(store.sortedSessions.map((s) => s.id)).toEqual(['pinnedOld', 'tie2', 'today', 'tie1'])
    expect(store.sessions.find((s) => s.id === 'tie2')!.token_count).toBe(5)
  })

  it('picks the next active session in store order after a delete', () => {
    const store = useSessionsStore()
    store.replaceSessions([makeSession({ id: 'A' }), makeSession({ id: 'B' })])
    const d = store.createSession('D', { origin: 'internal' })
    store.setActive('A')
    store.deleteSession('A')
    expect(store.activeSessionId).toBe(d.id)
    store.deleteSession(d.id)
    expect(store.activeSessionId).toBe('B')
    store.deleteSession('B')
    expect(store.activeSessionId).toBeNull()
    expect(store.sessions).toEqual([])
    store.deleteSession('nope')
  })

  it.each([
    [{ origin: 'internal' }, 'ai'],
    [{ origin: 'extension' }, 'manual'],
    [{ origin: 'internal', parserMode: '' }, 'ai'],
    [{ origin: 'extension', parserMode: 'semantic' }, 'semantic'],
  ])('parser mode of %j is %s', (over, mode) => {
    const store = useSessionsStore()
    store.replaceSessions([makeSession({ id: 'a', ...over })])
    expect(store.parserModeOf('a')).toBe(mode)
    expect(store.parserModeOf('missing')).toBe('manual')
    expect(store.activeParserMode).toBe('manual')
    store.setActive('a')
    expect(store.activeParserMode).toBe(mode)
  })

  it('addExistingSession puts the record in front unchanged and active', () => {
    const store = useSessionsStore()
    store.replaceSessions([makeSession({ id: 'a' })])
    const imported = makeSession({ id: 'imp', query: null, subtitle: 'sub' })
    store.addExistingSession(imported)
    expect(store.sessions[0]).toEqual(imported)
    expect(store.activeSession).toEqual(imported)
  })
})
