// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import CanvasControls from './CanvasControls.vue'
import { useAtomsStore } from '../../../stores/atoms'
import { useSkiaStore } from '../../../stores/skia'

// jsdom has no full-screen mode: a small one that behaves like the browser's
// (the document's element changes, then "fullscreenchange" is fired on the document).
let fullscreenElement: Element | null
function setFullscreen(el: Element | null) {
  fullscreenElement = el
  document.dispatchEvent(new Event('fullscreenchange'))
}

beforeEach(() => {
  setActivePinia(createPinia())
  fullscreenElement = null
  Object.defineProperty(document, 'fullscreenElement', { configurable: true, get: () => fullscreenElement })
  document.documentElement.requestFullscreen = vi.fn(async () => setFullscreen(document.documentElement))
  document.exitFullscreen = vi.fn(async () => setFullscreen(null))
})
afterEach(() => {
  delete (document as { fullscreenElement?: unknown }).fullscreenElement
})

const buttons = (w: ReturnType<typeof mount>) =>
  w.findAll('button').map((b) => [b.attributes('data-action'), b.text(), b.attributes('title')])

describe('CanvasControls', () => {
  it.each([
    [
      'with atoms',
      true,
      [
        ['fit', '⊡', 'Fit all atoms in view'],
        ['fullscreen', '⤢', 'Fullscreen'],
        ['analyze', '⌕', 'Analyze this session with AI'],
        ['export', '⤓', 'Export this session as a document'],
        ['skia', 'SKIA', 'Toggle Skia connection layer'],
      ],
    ],
    [
      'without atoms',
      false,
      [
        ['fit', '⊡', 'Fit all atoms in view'],
        ['fullscreen', '⤢', 'Fullscreen'],
        ['skia', 'SKIA', 'Toggle Skia connection layer'],
      ],
    ],
  ])('shows its buttons and tooltips %s', (_name, hasAtoms, want) => {
    expect(buttons(mount(CanvasControls, { props: { hasAtoms } }))).toEqual(want)
  })

  it.each([
    ['fit', 'fit'],
    ['analyze', 'analyze'],
    ['export', 'export'],
  ])('the %s button emits %s', async (action, event) => {
    const w = mount(CanvasControls, { props: { hasAtoms: true } })
    await w.find(`[data-action="${action}"]`).trigger('click')
    expect(Object.keys(w.emitted())).toContain(event)
    expect(w.emitted(event)).toHaveLength(1)
  })

  it('SKIA flips the layer switch of the atoms store and shows its state', async () => {
    const atoms = useAtomsStore()
    const w = mount(CanvasControls, { props: { hasAtoms: false } })
    const skia = w.find('[data-action="skia"]')
    await skia.trigger('click')
    expect(atoms.skiaActive).toBe(true)
    expect(skia.attributes('aria-pressed')).toBe('true')
    await skia.trigger('click')
    expect(atoms.skiaActive).toBe(false)
    expect(skia.attributes('aria-pressed')).toBe('false')
  })

  it('SKIA switched off drops a chosen link source; switched on it keeps none', async () => {
    const atoms = useAtomsStore()
    const skiaStore = useSkiaStore()
    const w = mount(CanvasControls, { props: { hasAtoms: true } })
    const skia = w.find('[data-action="skia"]')
    await skia.trigger('click')
    skiaStore.setLinkSource('a1')
    await skia.trigger('click')
    expect(atoms.skiaActive).toBe(false)
    expect(skiaStore.linkSourceId).toBeNull()
    await skia.trigger('click')
    expect(skiaStore.linkSourceId).toBeNull()
  })

  it('enters and leaves full screen, and its button follows', async () => {
    const w = mount(CanvasControls, { props: { hasAtoms: true } })
    const btn = () => w.find('[data-action="fullscreen"]')
    await btn().trigger('click')
    await flushPromises()
    expect(document.documentElement.requestFullscreen).toHaveBeenCalledTimes(1)
    expect([btn().text(), btn().attributes('title')]).toEqual(['⤡', 'Exit fullscreen'])
    await btn().trigger('click')
    await flushPromises()
    expect(document.exitFullscreen).toHaveBeenCalledTimes(1)
    expect([btn().text(), btn().attributes('title')]).toEqual(['⤢', 'Fullscreen'])
  })

  it('follows a full-screen change made elsewhere (the Escape key), and stops listening when unmounted', async () => {
    const w = mount(CanvasControls, { props: { hasAtoms: true } })
    setFullscreen(document.body)
    await flushPromises()
    expect(w.find('[data-action="fullscreen"]').text()).toBe('⤡')
    setFullscreen(null)
    await flushPromises()
    expect(w.find('[data-action="fullscreen"]').text()).toBe('⤢')
    const removed = vi.spyOn(document, 'removeEventListener')
    w.unmount()
    expect(removed).toHaveBeenCalledWith('fullscreenchange', expect.any(Function))
  })

  it('a refused full-screen request leaves the button as it was', async () => {
    document.documentElement.requestFullscreen = vi.fn(async () => {
      throw new TypeError('not allowed')
    })
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const w = mount(CanvasControls, { props: { hasAtoms: true } })
    await w.find('[data-action="fullscreen"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-action="fullscreen"]').text()).toBe('⤢')
    expect(error).toHaveBeenCalled()
    error.mockRestore()
  })
})
