// Touch mode: forced by the setting, or on while the primary pointer is coarse.
// The root component keeps the "data-touch" mark of the document root in step.
import { computed, onBeforeUnmount, ref, watchEffect, type ComputedRef } from 'vue'
import { useSettingsStore } from '../stores/settings'

export const COARSE_POINTER_QUERY = '(pointer: coarse)'

/** Puts or removes the "data-touch" mark on the document root. */
export function markTouch(on: boolean, doc: Document = document): void {
  if (on) doc.documentElement.setAttribute('data-touch', '')
  else doc.documentElement.removeAttribute('data-touch')
}

/**
 * The run's touch mode, for the root component: follows the setting and the
 * media query's change notifications, and keeps the document's mark in step.
 */
export function useTouchMode(): ComputedRef<boolean> {
  const settings = useSettingsStore()
  const query = typeof window !== 'undefined' && window.matchMedia ? window.matchMedia(COARSE_POINTER_QUERY) : null
  const coarse = ref(query?.matches ?? false)
  const onChange = (e: MediaQueryListEvent) => {
    coarse.value = e.matches
  }
  query?.addEventListener('change', onChange)
  onBeforeUnmount(() => query?.removeEventListener('change', onChange))
  const isTouch = computed(() => settings.forceTouch === true || coarse.value)
  watchEffect(() => markTouch(isTouch.value))
  return isTouch
}
