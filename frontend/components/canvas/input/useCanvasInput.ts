// The canvas's own input: the wheel zooms around the pointer, a press on a
// card drags it, a press on empty canvas pans (or, in the far view, drags the
// box under it), clicks on empty canvas close what is open, a double click
// fits, and while a link is being made the pointer pulls the rubber line.
import { onBeforeUnmount, onMounted, type Ref, type ShallowRef } from 'vue'
import type { Atom } from '../../../data/records'
import { clickAtom } from '../../../app/cardClick'
import { useAtomsStore } from '../../../stores/atoms'
import { useClipboardStore } from '../../../stores/clipboard'
import { useSkiaStore } from '../../../stores/skia'
import { hitBox } from '../cards/cardBoxes'
import type { Point } from '../../../map/point'
import type { useCardDrag } from './useCardDrag'
import type { usePan } from './usePan'
import type { useViewport } from '../view/useViewport'
import { scaledPointer, wheelZoom, zoomScroll, type Size } from '../geometry/view'

export interface CanvasInputDeps {
  container: Ref<HTMLElement | null>
  sizer: Ref<HTMLElement | null>
  field: Ref<HTMLElement | null>
  zoom: Ref<number>
  fieldBox: Readonly<Ref<Size>>
  far: Readonly<Ref<boolean>>
  shown: Readonly<Ref<readonly Atom[]>>
  origin: Readonly<Ref<Point>>
  positionOf: (id: string) => Point | undefined
  heightOf: (id: string) => number | undefined
  viewport: ReturnType<typeof useViewport>
  drag: ReturnType<typeof useCardDrag>
  pan: ReturnType<typeof usePan>
  fit: () => Promise<void>
  /** Where the rubber line ends, in field pixels. */
  rubberEnd: ShallowRef<Point | null>
}

export function useCanvasInput(deps: CanvasInputDeps) {
  const { container, zoom, drag, pan, viewport } = deps
  const atoms = useAtomsStore()
  const skia = useSkiaStore()
  const clipboard = useClipboardStore()

  const scrollNow = (): Point => ({ x: container.value?.scrollLeft ?? 0, y: container.value?.scrollTop ?? 0 })

  function isBackground(target: EventTarget | null): boolean {
    return target === container.value || target === deps.sizer.value || target === deps.field.value
  }

  /** The pointer in field pixels. */
  function fieldPixel(e: MouseEvent): Point {
    const scaled = scaledPointer({ x: e.clientX, y: e.clientY }, viewport.corner(), scrollNow())
    return { x: scaled.x / zoom.value, y: scaled.y / zoom.value }
  }

  /** In the far view, the atom whose box is under the pointer. */
  function farBoxAt(e: MouseEvent): string | null {
    if (!deps.far.value) return null
    return hitBox(deps.shown.value, deps.positionOf, deps.origin.value, deps.heightOf, fieldPixel(e))
  }

  /**
   * Zoom by one wheel step around the pointer; the wheel never scrolls the map.
   * Reads no layout: the corner and the scroll are the ones the viewport keeps.
   */
  function onWheel(e: WheelEvent) {
    e.preventDefault()
    const el = container.value
    if (!el) return
    const next = wheelZoom(zoom.value, e.deltaY)
    if (next === zoom.value) return
    const corner = viewport.corner()
    const pointer = { x: e.clientX - corner.x, y: e.clientY - corner.y }
    const from = viewport.wheelScroll()
    const s = zoomScroll(from, pointer, zoom.value, next)
    viewport.wheelStep({ x: (from.x + pointer.x) / zoom.value, y: (from.y + pointer.y) / zoom.value })
    zoom.value = next
    // The scaled size must be in place before the scroll is set, or the scroll is clipped to the old size.
    const sizer = deps.sizer.value
    if (sizer) {
      sizer.style.width = `${deps.fieldBox.value.width * next}px`
      sizer.style.height = `${deps.fieldBox.value.height * next}px`
    }
    if (deps.field.value) deps.field.value.style.transform = `scale(${next})`
    viewport.scrollTo(s)
  }

  function onPointerDown(e: PointerEvent) {
    const target = e.target as Element | null
    const wrapper = target?.closest?.('.canvas-card') as HTMLElement | null
    if (wrapper && container.value?.contains(wrapper)) {
      if (target!.closest('button, input, textarea, select, a, [contenteditable="true"]')) return
      const id = wrapper.dataset.atomId
      if (id) drag.pointerDown(e, id, wrapper)
      return
    }
    if (!isBackground(target)) return
    const boxId = farBoxAt(e)
    if (boxId !== null && container.value) drag.pointerDown(e, boxId, container.value)
    else pan.pointerDown(e)
  }

  let rubberFrame = 0
  let rubberAt: Point | null = null
  function onPointerMove(e: PointerEvent) {
    if (drag.pointerMove(e) || pan.pointerMove(e)) return
    if (skia.linkSourceId === null) return
    rubberAt = fieldPixel(e)
    if (rubberFrame === 0)
      rubberFrame = requestAnimationFrame(() => {
        rubberFrame = 0
        deps.rubberEnd.value = rubberAt
      })
  }

  function onPointerUp() {
    drag.pointerUp()
    pan.pointerUp()
    if (skia.linkSourceId === null) deps.rubberEnd.value = null
  }

  /** The click that ends a drag never reaches the card; the one that ends a pan never reaches the background. */
  function onClickCapture(e: MouseEvent) {
    if (drag.takeClick() || pan.takeClick()) {
      // Immediate: on the empty container itself the background handler sits on the same element.
      e.stopImmediatePropagation()
      e.preventDefault()
    }
  }

  function onBackgroundClick(e: MouseEvent) {
    if (!isBackground(e.target)) return
    // A box of the far view takes a click like its card.
    const boxId = farBoxAt(e)
    if (boxId !== null) {
      void clickAtom(boxId)
      return
    }
    atoms.setExpanded(null)
    clipboard.cancelDrop()
    if (atoms.skiaActive) {
      skia.setLinkSource(null)
      if (atoms.headAtomId === null) atoms.setActive(null)
    }
  }

  function onDoubleClick(e: MouseEvent) {
    if (isBackground(e.target) && farBoxAt(e) === null) void deps.fit()
  }

  onMounted(() => {
    container.value?.addEventListener('wheel', onWheel, { passive: false })
    window.addEventListener('pointerup', onPointerUp)
    window.addEventListener('pointercancel', onPointerUp)
  })
  onBeforeUnmount(() => {
    container.value?.removeEventListener('wheel', onWheel)
    window.removeEventListener('pointerup', onPointerUp)
    window.removeEventListener('pointercancel', onPointerUp)
    if (rubberFrame !== 0) cancelAnimationFrame(rubberFrame)
  })

  return { onPointerDown, onPointerMove, onClickCapture, onBackgroundClick, onDoubleClick }
}
