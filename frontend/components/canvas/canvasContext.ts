// What the parts of the canvas share, made once by the canvas and provided to
// the components under it: its elements, the viewport (zoom, scroll and size,
// the drawn window), the shown tree, the card registry, the card drag, and
// which cards are in the page.
//
// A composable takes the context as its first argument, and besides it only
// what is its own; a component under the canvas injects it with useCanvas().
// A composable that needs a store uses the store itself: the context carries
// the canvas's own state, never a store's.
import { inject, type InjectionKey, type Ref } from 'vue'
import { useCardRegistry, type CardRegistry } from './cards/useCardRegistry'
import { useSessionTree, type SessionTree } from './cards/useSessionTree'
import { useVisibleCards, type VisibleCards } from './cards/useVisibleCards'
import { useCardDrag, type CardDrag } from './cards/useCardDrag'
import { useViewport, type Viewport } from './viewport/useViewport'

/** The canvas's elements, once in the page. */
export interface CanvasElements {
  /** The scroll container. */
  container: Readonly<Ref<HTMLElement | null>>
  /** The element inside it as large as the field at the zoom of now. */
  sizer: Readonly<Ref<HTMLElement | null>>
  /** The field the cards stand on, scaled by the zoom. */
  field: Readonly<Ref<HTMLElement | null>>
}

export interface CanvasContext {
  elements: CanvasElements
  /** The zoom, the scroll and the size of the view, and the drawn window. */
  viewport: Viewport
  /** The active session's atoms as the map shows them, and the field they lie on. */
  tree: SessionTree
  /** The card wrappers in the page and their heights. */
  registry: CardRegistry
  /** The drag of cards under way. */
  drag: CardDrag
  /** Which cards are in the page, and whether the map is drawn as the far view. */
  cards: VisibleCards
}

export const CANVAS_CONTEXT: InjectionKey<CanvasContext> = Symbol('canvas')

/** Makes the canvas's context (in the canvas's setup). */
export function createCanvasContext(elements: CanvasElements): CanvasContext {
  const registry = useCardRegistry()
  const viewport = useViewport(elements.container)
  const tree = useSessionTree()
  const drag = useCardDrag({ viewport, tree, registry })
  const cards = useVisibleCards({ viewport, tree, registry, drag })
  return { elements, viewport, tree, registry, drag, cards }
}

/** The context of the canvas this component stands in. */
export function useCanvas(): CanvasContext {
  const context = inject(CANVAS_CONTEXT, null)
  if (!context) throw new Error('useCanvas() is called outside the canvas')
  return context
}
