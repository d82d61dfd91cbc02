// Closing a dialog by a click on its overlay. The browser sends a click to the
// nearest element that holds both the press and the release, so selecting text
// in a dialog and letting go over the overlay "clicks" the overlay. Here a
// click counts only when the press and the release were both on the overlay
// itself, not on anything inside it. A click that no press came before (one
// made by a script) has no drag in it and counts as it is.
//
//   <div class="overlay" v-overlay-close="() => emit('close')">…</div>
import type { Directive } from 'vue'

type Close = () => void

interface OverlayState {
  close: Close
  /** Whether the last press was on the overlay itself; null when none came since the last click. */
  pressed: boolean | null
  released: boolean
  onDown: (e: Event) => void
  onUp: (e: Event) => void
  onClick: (e: Event) => void
}

const states = new WeakMap<HTMLElement, OverlayState>()

// The press and release are noted in the capture phase, before anything inside
// the overlay can stop them; mouse events count too where no pointer events come.
const PRESS = ['pointerdown', 'mousedown'] as const
const RELEASE = ['pointerup', 'mouseup'] as const

export const vOverlayClose: Directive<HTMLElement, Close> = {
  mounted(el, binding) {
    const state: OverlayState = {
      close: binding.value,
      pressed: null,
      released: false,
      onDown: (e) => {
        state.pressed = e.target === el
        state.released = false
      },
      onUp: (e) => {
        state.released = e.target === el
      },
      onClick: (e) => {
        const onSelf = e.target === el && (state.pressed === null || (state.pressed && state.released))
        state.pressed = null
        state.released = false
        if (onSelf) state.close()
      },
    }
    states.set(el, state)
    for (const type of PRESS) el.addEventListener(type, state.onDown, true)
    for (const type of RELEASE) el.addEventListener(type, state.onUp, true)
    el.addEventListener('click', state.onClick)
  },
  updated(el, binding) {
    const state = states.get(el)
    if (state) state.close = binding.value
  },
  beforeUnmount(el) {
    const state = states.get(el)
    if (!state) return
    for (const type of PRESS) el.removeEventListener(type, state.onDown, true)
    for (const type of RELEASE) el.removeEventListener(type, state.onUp, true)
    el.removeEventListener('click', state.onClick)
    states.delete(el)
  },
}
