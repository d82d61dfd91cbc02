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
type Overlay = ReturnType<typeof overlay>

/** A press, a release and the click the browser then sends; `kinds` says which events a press and release fire. */
function gesture(o: Overlay, press: Where | null, release: Where | null, clickOn: Where, kinds = ['pointer', 'mouse']): void {
  for (const kind of kinds) if (press) o.fire(press, `${kind}down`)
  for (const kind of kinds) if (release) o.fire(release, `${kind}up`)
  o.fire(clickOn, 'click')
}

describe('closing by a click on the overlay', () => {
  it.each<[string, Where | null, Where | null, Where, number]>([
    ['press and release on the overlay', 'overlay', 'overlay', 'overlay', 1],
    ['press inside the dialog, release on the overlay (a text selection)', 'text', 'overlay', 'overlay', 0],
    ['press on the overlay, release inside the dialog', 'overlay', 'text', 'overlay', 0],
    ['a click inside the dialog', 'text', 'text', 'text', 0],
    ['a click made by a script, with no press before it', null, null, 'overlay', 1],
  ])('%s', (_name, press, release, clickOn, closes) => {
    const o = overlay()
    gesture(o, press, release, clickOn)
    expect(o.closes).toHaveLength(closes)
    o.w.unmount()
  })

  it('a drag that was ignored leaves the next click on the overlay working', () => {
    const o = overlay()
    gesture(o, 'text', 'overlay', 'overlay')
    expect(o.closes).toHaveLength(0)
    gesture(o, 'overlay', 'overlay', 'overlay')
    expect(o.closes).toHaveLength(1)
    o.w.unmount()
  })

  it.each([['pointer'], ['mouse']])('%s events alone are enough', (kind) => {
    const o = overlay()
    gesture(o, 'text', 'overlay', 'overlay', [kind])
    expect(o.closes).toHaveLength(0)
    gesture(o, 'overlay', 'overlay', 'overlay', [kind])
    expect(o.closes).toHaveLength(1)
    o.w.unmount()
  })
})
