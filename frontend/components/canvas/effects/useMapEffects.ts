// What the canvas does when the store reports an expansion: it lays the new
// children out with the heights their cards were drawn with (worked out from
// their text for a card not drawn), and flashes the chain a DeepSearch runs along.
import { nextTick, onBeforeUnmount, watch } from 'vue'
import { restack } from '../../../map/restack'
import { childrenIndex, descendantsOf } from '../../../map/tree'
import { useAtomsStore } from '../../../stores/atoms'
import type { CanvasContext } from '../canvasContext'
import type { LayoutHeights } from './useLayoutHeights'
import { FLASH_STEP_MS } from '../constants'
import { nextFrame } from '../frameBudget'

const FLASH_GLOW = '0 0 0 2px rgba(140, 200, 255, 0.95), 0 0 22px 8px rgba(120, 190, 255, 0.7)'
const FLASH_REST = '0 0 0 0 rgba(140, 200, 255, 0), 0 0 0 0 rgba(120, 190, 255, 0)'
const FLASH_FRAMES: Keyframe[] = [
  { boxShadow: FLASH_REST },
  { boxShadow: FLASH_GLOW },
  { boxShadow: FLASH_REST },
  { boxShadow: FLASH_GLOW },
  { boxShadow: FLASH_REST },
]
const FLASH_MS = 520

export function useMapEffects({ registry, cards, tree }: CanvasContext, layout: LayoutHeights): void {
  const atoms = useAtomsStore()

  /** The height a card is drawn with now; for one not rendered, the height the layout takes for it. */
  function heightFor(): (id: string) => number | undefined {
    const byId = new Map(atoms.atoms.map((a) => [a.id, a]))
    const parents = tree.withChildren.value
    return (id) => {
      const rendered = registry.element(id)?.offsetHeight
      if (rendered !== undefined) return rendered
      const a = byId.get(id)
      return a ? layout.heightOf(a, parents.has(id)) : undefined
    }
  }

  /** Resolves once the atom has no expansion under way. */
  function whenSettled(id: string): Promise<void> {
    if (!atoms.deepParsingIds.has(id)) return Promise.resolve()
    return new Promise((resolve) => {
      const stop = watch(
        () => atoms.deepParsingIds.has(id),
        (busy) => {
          if (busy) return
          stop()
          resolve()
        },
      )
    })
  }

  watch(
    () => atoms.lastDeepParseParentId,
    async (id) => {
      if (id === null) return
      // Their cards stay in the page until the restack has read their heights.
      cards.hold(new Set([id, ...descendantsOf(id, childrenIndex(atoms.atoms)).map((a) => a.id)]))
      await nextTick()
      await nextFrame()
      // The expansion records its undo step when it ends; the restack's moves join that step.
      await whenSettled(id)
      try {
        if (atoms.lastDeepParseParentId !== id) return
        const moves = restack(id, {
          atoms: atoms.atoms,
          positions: atoms.positions,
          clustered: atoms.clusterAtomIds,
          heightOf: heightFor(),
        })
        if (moves.length > 0) atoms.restackExpansion(id, moves)
        atoms.clearLastDeepParseParentId()
      } finally {
        cards.hold(new Set())
      }
    },
  )

  const timers = new Set<ReturnType<typeof setTimeout>>()
  const running = new WeakMap<Element, Animation>()

  function flash(id: string): void {
    const el = registry.element(id)
    if (!el || typeof el.animate !== 'function') return
    running.get(el)?.cancel()
    running.set(el, el.animate(FLASH_FRAMES, { duration: FLASH_MS, easing: 'ease-in-out' }))
  }

  watch(
    () => atoms.lightningTarget,
    (target) => {
      if (!target) return
      const chain = [...atoms.getAncestors(target.atomId).map((a) => a.id), target.atomId]
      chain.forEach((id, k) => {
        const t = setTimeout(() => {
          timers.delete(t)
          flash(id)
        }, k * FLASH_STEP_MS)
        timers.add(t)
      })
    },
  )

  onBeforeUnmount(() => {
    for (const t of timers) clearTimeout(t)
    timers.clear()
  })
}
