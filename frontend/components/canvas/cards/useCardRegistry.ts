// The rendered card wrappers by atom id, and the heights they were last drawn
// with. Heights come from one ResizeObserver, which reports all changed
// wrappers of a frame together, so nothing here forces a layout. Heights are
// kept after a card leaves the page: the far view draws its box with them.
import { onBeforeUnmount, shallowRef, type ShallowRef } from 'vue'

export interface CardRegistry {
  register(id: string, el: HTMLElement): void
  unregister(id: string, el: HTMLElement): void
  element(id: string): HTMLElement | undefined
  /** The full card's last measured height, if it was ever drawn. */
  heightOf(id: string): number | undefined
  /** The tallest height ever measured (it never shrinks), 0 before any. */
  maxHeight(): number
  /** Measures the wrappers of these ids now (reads only). */
  measure(ids: Iterable<string>): void
  /** Changes whenever a wrapper is added or removed or a measured height changes. */
  version: ShallowRef<number>
  /** Calls `listener` with the ids whose measured height changed, after each measuring. */
  onMeasured(listener: (ids: readonly string[]) => void): void
}

export function useCardRegistry(): CardRegistry {
  const elements = new Map<string, HTMLElement>()
  const heights = new Map<string, number>()
  let tallest = 0
  const setHeight = (id: string, h: number) => {
    heights.set(id, h)
    if (h > tallest) tallest = h
  }
  const version = shallowRef(0)
  const bump = () => (version.value = version.value + 1)
  const listeners: ((ids: readonly string[]) => void)[] = []
  const measured = (ids: readonly string[]) => {
    bump()
    for (const l of listeners) l(ids)
  }

  const observer =
    typeof ResizeObserver === 'function'
      ? new ResizeObserver((entries) => {
          const changed: string[] = []
          for (const entry of entries) {
            const el = entry.target as HTMLElement
            const id = el.dataset.atomId
            if (!id || elements.get(id) !== el) continue
            const box = entry.borderBoxSize?.[0]
            const h = box ? box.blockSize : el.offsetHeight
            if (h > 0 && heights.get(id) !== h) {
              setHeight(id, h)
              changed.push(id)
            }
          }
          if (changed.length > 0) measured(changed)
        })
      : null

  const registry: CardRegistry = {
    register(id, el) {
      elements.set(id, el)
      observer?.observe(el)
      bump()
    },
    unregister(id, el) {
      observer?.unobserve(el)
      if (elements.get(id) === el) elements.delete(id)
      bump()
    },
    element: (id) => elements.get(id),
    heightOf: (id) => heights.get(id),
    maxHeight: () => tallest,
    measure(ids) {
      const changed: string[] = []
      for (const id of ids) {
        const el = elements.get(id)
        if (!el) continue
        const h = el.offsetHeight
        if (h > 0 && heights.get(id) !== h) {
          setHeight(id, h)
          changed.push(id)
        }
      }
      if (changed.length > 0) measured(changed)
    },
    version,
    onMeasured(listener) {
      listeners.push(listener)
    },
  }
  onBeforeUnmount(() => observer?.disconnect())
  return registry
}
