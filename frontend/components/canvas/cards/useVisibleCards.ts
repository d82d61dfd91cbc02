// Which of the shown atoms are cards in the page. The shown atoms are bucketed
// by place in a grid, so what is near the view is found without walking the
// whole map; those whose card meets the drawn window are wanted, with the kept
// ones (open, active, new, dragged, held for a restack) wherever they are. Far
// out the cards are boxes on the 2D layer and only the kept ones stay cards.
// Wanted cards enter (and, when only out of range, leave) a few per frame,
// nearest the wheel's pointer or the middle of the view first; as the far view
// starts, they all leave at once.
import { computed, shallowRef } from 'vue'
import { useAtomsStore } from '../../../stores/atoms'
import { CARD_WIDTH, CULL_CARD_HEIGHT, DEFAULT_CARD_HEIGHT, FAR_ZOOM } from '../constants'
import { atomRect, type Rect } from '../geometry/rect'
import { buildAtomGrid, gridNear, moveInGrid, type AtomGrid } from './atomGrid'
import { cullAtoms } from './cardBoxes'
import { useAdmission } from './useAdmission'
import type { CardDrag } from './useCardDrag'
import type { CardRegistry } from './useCardRegistry'
import type { SessionTree } from './useSessionTree'
import type { Viewport } from '../viewport/useViewport'

export function useVisibleCards({ viewport, tree, registry, drag }: { viewport: Viewport; tree: SessionTree; registry: CardRegistry; drag: CardDrag }) {
  const { zoom } = viewport
  const { shown, shownIds, shownOrder, origin, positionOf, placesNow } = tree
  const atoms = useAtomsStore()

  /** Atoms held in the page in full for a while (a restack reads their heights). */
  const held = shallowRef<ReadonlySet<string>>(new Set())
  /** Holds these atoms' cards in the page in full, wherever they are, until the next call. */
  function hold(ids: ReadonlySet<string>): void {
    held.value = ids
  }

  // Cards kept rendered in full wherever they are: the open, active, new,
  // dragged and held ones.
  const keptIds = computed<ReadonlySet<string>>(() => {
    const ids = new Set<string>(held.value)
    for (const id of [atoms.expandedAtomId, atoms.activeAtomId, atoms.insertingAtomId, drag.draggedId.value])
      if (id !== null) ids.add(id)
    return ids
  })
  // Made again when the atoms change; when only some of them moved, only those
  // are moved in it.
  const grid = computed<AtomGrid>((prev) => {
    const lookup = placesNow()
    if (prev && prev.atoms === shown.value) {
      const moved: string[] = []
      for (const a of shown.value) {
        const p0 = prev.positionOf(a.id)
        const p1 = lookup(a.id)
        if (p0 !== p1 && (p0?.x !== p1?.x || p0?.y !== p1?.y)) moved.push(a.id)
      }
      if (moved.length === 0) return prev
      if (moved.length * 4 < shown.value.length) return moveInGrid(prev, moved, lookup, CARD_WIDTH)
    }
    return buildAtomGrid(shown.value, lookup, CARD_WIDTH)
  })
  /**
   * The shown atoms whose card (or bond) may meet the rectangle (field pixels),
   * in shown order, found through the grid; a card of unknown height counts as
   * `unknownHeight` tall.
   */
  function gridFor(rect: Rect, take: { cards: boolean; bonds: boolean }, unknownHeight = DEFAULT_CARD_HEIGHT) {
    const maxHeight = Math.max(registry.maxHeight(), unknownHeight)
    return gridNear(grid.value, atomRect(rect, origin.value), { cardWidth: CARD_WIDTH, maxHeight, ...take })
  }
  const culled = computed(() =>
    cullAtoms(
      gridFor(viewport.cullRect.value, { cards: true, bonds: false }, CULL_CARD_HEIGHT),
      positionOf,
      origin.value,
      registry.heightOf,
      viewport.cullRect.value,
      CULL_CARD_HEIGHT,
    ),
  )
  const far = computed(() => zoom.value < FAR_ZOOM)
  const wanted = computed(() => {
    if (far.value) return shown.value.filter((a) => keptIds.value.has(a.id))
    const near = culled.value
    const kept = keptIds.value
    if (kept.size === 0) return shown.value.length === near.size ? shown.value : orderedNear(near)
    const ids = new Set(near)
    for (const id of kept) if (shownIds.value.has(id)) ids.add(id)
    return orderedNear(ids)
  })
  /** The shown atoms of these ids, in shown order. */
  function orderedNear(ids: ReadonlySet<string>) {
    if (ids.size * 8 > shown.value.length) return shown.value.filter((a) => ids.has(a.id))
    const order = shownOrder.value
    const idx: number[] = []
    for (const id of ids) {
      const i = order.get(id)
      if (i !== undefined) idx.push(i)
    }
    idx.sort((a, b) => a - b)
    return idx.map((i) => shown.value[i])
  }
  // In the far view the boxes of the far layer stand in for the cards: they all leave at once.
  const admission = useAdmission(wanted, keptIds, (id) => shownIds.value.has(id), positionOf, origin, viewport.focus, () => far.value)
  /** The cards in the page, in shown order. */
  const rendered = computed(() => orderedNear(admission.present.value))
  /** Cards are still coming in or going out. */
  const admitting = computed(() => admission.pending.value > 0)
  /** The wanted cards not in the page yet. */
  const waiting = () => wanted.value.filter((a) => !admission.present.value.has(a.id))

  /**
   * As gridFor, during a drag too: the dragged cards stand off the places the
   * grid knows, so they and their children (whose bonds move) are added.
   */
  function nearDuringDrag(rect: Rect) {
    const near = gridFor(rect, { cards: true, bonds: true })
    if (drag.draggedId.value === null) return near
    const ids = new Set(near.map((a) => a.id))
    for (const id of drag.movingIds()) {
      ids.add(id)
      for (const c of tree.index.value.get(id) ?? []) ids.add(c.id)
    }
    return orderedNear(ids)
  }

  return { keptIds, hold, grid, gridFor, far, rendered, admitting, pending: admission.pending, waiting, nearDuringDrag }
}

export type VisibleCards = ReturnType<typeof useVisibleCards>
