// The active session's atoms as the map shows them: which are on the canvas
// (noise, head mode and folds applied), their tree (children, depths, who has
// children) and the field they lie on (its origin and size). The origin and the
// size keep their last value when the new one is equal, so nothing that
// depends on them is made again for a change that moved no edge of the field.
import { computed } from 'vue'
import { useAtomsStore } from '../../../stores/atoms'
import { usePageImportStore } from '../../../stores/pageImport'
import { useSessionsStore } from '../../../stores/sessions'
import { drawnPlace, type Point } from '../../../map/point'
import { sessionAtomsOf, shownAtomsOf } from '../../../map/shown'
import { childrenIndex, parentIds, treeDepths } from '../../../map/tree'
import { fieldOrigin, fieldSize, type Size } from '../geometry/view'

export function useSessionTree() {
  const atoms = useAtomsStore()
  const sessions = useSessionsStore()
  const pageImport = usePageImportStore()

  const positionOf = (id: string): Point | undefined => atoms.positions.get(id)
  /** The places map as it is now (replaced, never changed, when atoms move). */
  const places = (): ReadonlyMap<string, Point> => atoms.positions
  /** A lookup in the places map as it is now, read once: for walks over every atom. */
  const placesNow = (): ((id: string) => Point | undefined) => {
    const now = places()
    return (id) => now.get(id)
  }
  const sessionAtoms = computed(() =>
    sessionAtomsOf(atoms.atoms, sessions.activeSessionId, pageImport.includeNoise),
  )
  const index = computed(() => childrenIndex(sessionAtoms.value))
  const depths = computed<ReadonlyMap<string, number>>(() => treeDepths(sessionAtoms.value))
  const withChildren = computed(() => parentIds(sessionAtoms.value))
  const shown = computed(() => shownAtomsOf(sessionAtoms.value, index.value, atoms.headAtomId, atoms.collapsedAtomIds))
  const shownIds = computed<ReadonlySet<string>>(() => new Set(shown.value.map((a) => a.id)))
  const shownOrder = computed<ReadonlyMap<string, number>>(() => new Map(shown.value.map((a, i) => [a.id, i])))

  const origin = computed<Point>((prev) => {
    const next = fieldOrigin(sessionAtoms.value, placesNow())
    return prev && prev.x === next.x && prev.y === next.y ? prev : next
  })
  const fieldBox = computed<Size>((prev) => {
    const next = fieldSize(sessionAtoms.value, placesNow(), origin.value)
    return prev && prev.width === next.width && prev.height === next.height ? prev : next
  })

  /** Field pixel of a card's top-left corner. */
  function placeOf(id: string): Point {
    const p = drawnPlace(positionOf(id))
    return { x: p.x + origin.value.x, y: p.y + origin.value.y }
  }

  return {
    positionOf,
    places,
    placesNow,
    sessionAtoms,
    index,
    depths,
    withChildren,
    shown,
    shownIds,
    shownOrder,
    origin,
    fieldBox,
    placeOf,
  }
}

export type SessionTree = ReturnType<typeof useSessionTree>
