// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { USAGE_STORAGE_KEY, useUsageStore } from './usage'

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
})

const stored = () => localStorage.getItem(USAGE_STORAGE_KEY)

describe('usage store', () => {
  it.each([
    ['absent', null, [0, 0, 0, 0]],
    ['complete', '{"chatInput":1,"chatOutput":2,"parserInput":3,"parserOutput":4}', [1, 2, 3, 4]],
    ['missing parserOutput', '{"chatInput":1,"chatOutput":2,"parserInput":3}', [1, 2, 3, 0]],
    ['not JSON', 'nope', [0, 0, 0, 0]],
    ['a number', '12', [0, 0, 0, 0]],
    ['a list', '[1,2,3,4]', [0, 0, 0, 0]],
    ['null', 'null', [0, 0, 0, 0]],
    ['counters of the wrong type', '{"chatInput":"5","chatOutput":-1,"parserInput":null,"parserOutput":7}', [0, 0, 0, 7]],
  ])('reads a stored value that is %s', (_n, text, expected) => {
    if (text !== null) localStorage.setItem(USAGE_STORAGE_KEY, text)
    const u = useUsageStore()
    expect([u.lifetimeChatInput, u.lifetimeChatOutput, u.lifetimeParserInput, u.lifetimeParserOutput]).toEqual(expected)
    expect(u.sessionTotal).toBe(0)
    expect(u.lifetimeTotal).toBe(expected.reduce((a, b) => a + b, 0))
  })

  it('adds to run and lifetime counters and writes the lifetime ones at once, keys in order', () => {
    localStorage.setItem(USAGE_STORAGE_KEY, '{"chatInput":10,"chatOutput":20,"parserInput":30,"parserOutput":40}')
    const u = useUsageStore()
    u.addChatUsage(1, 2)
    expect(stored()).toBe('{"chatInput":11,"chatOutput":22,"parserInput":30,"parserOutput":40}')
    u.addParserUsage(3, 4)
    u.addParserUsage(5, 6)
    expect(stored()).toBe('{"chatInput":11,"chatOutput":22,"parserInput":38,"parserOutput":50}')
    expect([u.sessionChatInput, u.sessionChatOutput, u.sessionParserInput, u.sessionParserOutput]).toEqual([1, 2, 8, 10])
    expect(u.sessionTotal).toBe(21)
    expect(u.lifetimeTotal).toBe(121)
  })

  it('resetLifetime zeroes all eight counters and stores zeros', () => {
    localStorage.setItem(USAGE_STORAGE_KEY, '{"chatInput":10,"chatOutput":20}')
    const u = useUsageStore()
    u.addParserUsage(3, 4)
    u.resetLifetime()
    expect([u.sessionTotal, u.lifetimeTotal]).toEqual([0, 0])
    expect(stored()).toBe('{"chatInput":0,"chatOutput":0,"parserInput":0,"parserOutput":0}')
  })

  it('overwrites an unreadable stored value at the next addition', () => {
    localStorage.setItem(USAGE_STORAGE_KEY, '{broken')
    useUsageStore().addChatUsage(2, 3)
    expect(JSON.parse(stored()!)).toEqual({ chatInput: 2, chatOutput: 3, parserInput: 0, parserOutput: 0 })
  })
})
