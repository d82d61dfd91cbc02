// @vitest-environment jsdom
import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, withDirectives } from 'vue'
import { vOverlayClose } from './overlayClose'

/** An overlay with a dialog box in it; counts the closes. */
function overlay() {
  const closes: number[] = []
  const Comp = defineComponent({
    setup: () => () =>
      withDirectives(h('div', { class: 'overlay' }, [h('div', { class: 'box' }, [h('p', { class: 'text' }, 'Text')])]), [
        [vOverlayClose, () => closes.push(1)],
      ]),
  })
  const w = mount(Comp, { attachTo: document.body })
  const el = (name: 'overlay' | 'text') => w.find(`.${name}`).element as HTMLElement
  const fire = (name: 'overlay' | 'text', type: string) => el(name).dispatchEvent(new MouseEvent(type, { bubbles: true }))
  return { w, closes, fire }
}

type Where = 'overlay' | 'text'

describe('closing by a click on the overlay', () => {
  it.each<[string, Where | null, Where | null, Where, number]>([
    ['press and release on the overlay', 'overlay', 'overlay', 'overlay', 1],
    ['press inside the dialog, release on the overlay (a text selection)', 'text', 'overlay', 'overlay', 0],
    ['press on the overlay, release inside the dialog', 'overlay', 'text', 'overlay', 0],
    ['a click inside the dialog', 'text', 'text', 'text', 0],
    ['a click made by a script, with no press before it', null, null, 'overlay', 1],
  ])('%s', (_name, press, release, clickOn, closes) => {
    const o = overlay()
    if (press) {
      o.fire(press, 'pointerdown')
      o.fire(press, 'mousedown')
    }
    if (release) {
      o.fire(release, 'pointerup')
      o.fire(release, 'mouseup')
    }
    o.fire(clickOn, 'click')
    expect(o.closes).toHaveLength(closes)
    o.w.unmount()
  })

  it('a drag that was ignored leaves the next click on the overlay working', () => {
    const o = overlay()
    o.fire('text', 'pointerdown')
    o.fire('overlay', 'pointerup')
    o.fire('overlay', 'click')
    expect(o.closes).toHaveLength(0)
    o.fire('overlay', 'pointerdown')
    o.fire('overlay', 'pointerup')
    o.fire('overlay', 'click')
    expect(o.closes).toHaveLength(1)
    o.w.unmount()
  })

  it('only mouse events (no pointer events) are enough', () => {
    const o = overlay()
    o.fire('text', 'mousedown')
    o.fire('overlay', 'mouseup')
    o.fire('overlay', 'click')
    expect(o.closes).toHaveLength(0)
    o.w.unmount()
  })
})
