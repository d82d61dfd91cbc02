// @vitest-environment jsdom
// jsdom has no media queries: a small MediaQueryList stands in for the coarse-pointer query.
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { useSettingsStore } from '../stores/settings'
import { COARSE_POINTER_QUERY, useTouchMode } from './touchMode'

class Query extends EventTarget {
  constructor(
    readonly media: string,
    public matches: boolean,
  ) {
    super()
  }
  set(matches: boolean) {
    this.matches = matches
    this.dispatchEvent(Object.assign(new Event('change'), { matches }))
  }
}

let query: Query
beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  document.documentElement.removeAttribute('data-touch')
})
afterEach(() => {
  delete (window as { matchMedia?: unknown }).matchMedia
})

function host(coarse: boolean) {
  query = new Query(COARSE_POINTER_QUERY, coarse)
  window.matchMedia = ((q: string) => {
    expect(q).toBe(COARSE_POINTER_QUERY)
    return query
  }) as unknown as typeof window.matchMedia
  let touch: { value: boolean } = { value: false }
  const w = mount(
    defineComponent({
      setup() {
        touch = useTouchMode()
        return () => h('div')
      },
    }),
  )
  return { w, touch: () => touch.value, mark: () => document.documentElement.hasAttribute('data-touch') }
}

describe('touch mode', () => {
  it.each([
    [false, false, false],
    [true, false, true],
    [false, true, true],
    [true, true, true],
  ])('coarse pointer %s, forced %s: %s', async (coarse, forced, on) => {
    useSettingsStore().forceTouch = forced
    const t = host(coarse)
    await nextTick()
    expect([t.touch(), t.mark()]).toEqual([on, on])
    t.w.unmount()
  })

  it('follows the pointer and the setting while running, and stops listening when unmounted', async () => {
    const t = host(false)
    query.set(true)
    await nextTick()
    expect([t.touch(), t.mark()]).toEqual([true, true])
    query.set(false)
    await nextTick()
    expect(t.mark()).toBe(false)
    useSettingsStore().forceTouch = true
    await nextTick()
    expect(t.mark()).toBe(true)
    useSettingsStore().forceTouch = false
    t.w.unmount()
    query.set(true)
    await nextTick()
    expect(t.touch()).toBe(false)
  })
})
