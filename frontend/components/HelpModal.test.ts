// @vitest-environment jsdom
import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { ref } from 'vue'
import HelpModal from './HelpModal.vue'
import { IS_TOUCH } from './injectionKeys'

function open(visible: boolean, touch: boolean) {
  return mount(HelpModal, {
    props: { visible },
    attachTo: document.body,
    global: { provide: { [IS_TOUCH as symbol]: ref(touch) } },
  })
}

const headings = () => [...document.querySelectorAll('.help-modal__heading')].map((e) => e.textContent)

describe('help dialog', () => {
  it.each([
    [false, ['Canvas', 'Atoms', 'Parser', 'Sessions & Input', 'Keyboard']],
    [true, ['Canvas', 'Atoms', 'Parser', 'Sessions & Input', 'Touch gestures', 'Keyboard']],
  ])('touch %s shows the sections %j', (touch, expected) => {
    const w = open(true, touch)
    expect(headings()).toEqual(expected)
    expect(document.querySelector('.help-modal__footer')!.textContent!.replace(/\s+/g, ' ').trim()).toBe('Press F1 or Esc to close')
    w.unmount()
  })

  it('Escape asks to close, also while hidden; the overlay closes, the dialog box does not', async () => {
    const w = open(false, false)
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(w.emitted('close')).toHaveLength(1)
    await w.setProps({ visible: true })
    ;(document.querySelector('.help-modal') as HTMLElement).click()
    expect(w.emitted('close')).toHaveLength(1)
    ;(document.querySelector('.help-overlay') as HTMLElement).click()
    const closes = w.emitted('close')!
    expect(closes).toHaveLength(2)
    w.unmount()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(closes).toHaveLength(2)
  })
})
