// The heights the layout spaces cards by: the atoms store places new atoms by
// them, and the restack after an expansion spaces its column by them. A card
// that was drawn gives the height it was drawn with; one not drawn yet, a
// height worked out from its text. When such a card is first drawn taller than
// that, the cards the placement put below it make room (see `roomBelow`).
import { onBeforeUnmount } from 'vue'
import type { Atom } from '../../../data/records'
import { roomBelow } from '../../../map/restack'
import type { Point, PositionMove } from '../../../map/point'
import { useAtomsStore } from '../../../stores/atoms'
import { useSettingsStore } from '../../../stores/settings'
import { cardHeight, pageTextWidth } from '../../card/cardHeight'
import type { CanvasContext } from '../canvasContext'

/** A measured card counts as taller than worked out only past this (layout rounding). */
const TOLERANCE_PX = 1

export interface LayoutHeights {
  /** The drawn height of the atom's card, else the one worked out from its text (noted, to be checked once drawn). */
  heightOf(atom: Atom, hasChildren: boolean): number
}

export function useLayoutHeights({ registry }: CanvasContext): LayoutHeights {
  const atoms = useAtomsStore()
  const settings = useSettingsStore()
  const textWidth = pageTextWidth()
  /** Cards placed by a worked-out height, not drawn since: atom id → that height. */
  const workedOut = new Map<string, number>()
  /**
   * Where the placement put new atoms: only a card still there is moved to
   * make room (one the user moved since stays where the user put it).
   */
  const laidAt = new Map<string, Point>()
  const stillLaid = (places: ReadonlyMap<string, Point>) => (id: string) => {
    const at = laidAt.get(id)
    const now = places.get(id)
    return at !== undefined && now !== undefined && at.x === now.x && at.y === now.y
  }

  function heightOf(atom: Atom, hasChildren: boolean): number {
    const drawn = registry.heightOf(atom.id)
    if (drawn !== undefined) return drawn
    const touch = typeof document !== 'undefined' && document.documentElement.hasAttribute('data-touch')
    const h = cardHeight(atom, hasChildren, { preview: settings.previewDescription, touch, textWidth })
    workedOut.set(atom.id, h)
    return h
  }

  atoms.useCardHeights(heightOf, (places) => {
    for (const [id, p] of places) laidAt.set(id, p)
  })
  onBeforeUnmount(() => atoms.useCardHeights(undefined))

  // Cards first drawn taller than worked out: the cards below each make room,
  // the topmost first, each seeing the moves made for the ones above it.
  registry.onMeasured((ids) => {
    const taller: { id: string; height: number }[] = []
    for (const id of ids) {
      const assumed = workedOut.get(id)
      if (assumed === undefined) continue
      workedOut.delete(id)
      const height = registry.heightOf(id)
      if (height !== undefined && height > assumed + TOLERANCE_PX) taller.push({ id, height })
    }
    if (taller.length === 0) return
    const list = atoms.atoms
    let places: Map<string, Point> | null = null
    const placeNow = () => places ?? atoms.positions
    taller.sort((a, b) => (placeNow().get(a.id)?.y ?? 0) - (placeNow().get(b.id)?.y ?? 0))
    const moves = new Map<string, PositionMove>()
    for (const t of taller) {
      const found = roomBelow(t.id, t.height, list, placeNow(), stillLaid(placeNow()))
      if (found.length === 0) continue
      places ??= new Map(atoms.positions)
      for (const m of found) {
        places.set(m.id, { x: m.x, y: m.y })
        laidAt.set(m.id, { x: m.x, y: m.y })
        moves.set(m.id, m)
      }
    }
    if (moves.size > 0) atoms.settleLayout([...moves.values()], taller.map((t) => t.id))
  })

  return { heightOf }
}
