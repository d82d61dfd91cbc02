// The canvas's own input: the wheel zooms around the pointer, a press on a
// card drags it, a press on empty canvas pans (or, in the far view, drags the
// box under it), clicks on empty canvas close what is open, a double click
// fits, and while a link is being made the pointer pulls the rubber line.
import { onBeforeUnmount, onMounted, shallowRef } from 'vue'
import { clickAtom } from '../../../app/cardClick'
import { useAtomsStore } from '../../../stores/atoms'
import { useClipboardStore } from '../../../stores/clipboard'
import { useSkiaStore } from '../../../stores/skia'
import type { Point } from '../../../map/point'
import type { CanvasContext } from '../canvasContext'
import { scaledPointer, wheelZoom, zoomScroll } from '../geometry/view'
import { hitBox } from '../cards/cardBoxes'
import { usePan } from './usePan'

/** `fit`: fits the map into the view (a double click on empty canvas). */
export function useCanvasInput({ elements, viewport, tree, registry, drag, cards }: CanvasContext, fit: () => Promise<void>) {
  const { container, sizer, field } = elements
  const { zoom } = viewport
  const atoms = useAtomsStore()
  const skia = useSkiaStore()
  const clipboard = useClipboardStore()
  const pan = usePan({ elements, viewport })
  /** Where the rubber line of a link being made ends, in field pixels. */
  const rubberEnd = shallowRef<Point | null>(null)

  function isBackground(target: EventTarget | null): boolean {
    return target === container.value || target === sizer.value || target === field.value
  }

  /** The pointer in field pixels. */
  function fieldPixel(e: MouseEvent): Point {
    const scaled = scaledPointer({ x: e.clientX, y: e.clientY }, viewport.corner(), viewport.scrollNow())
    return { x: scaled.x / zoom.value, y: scaled.y / zoom.value }
  }

  /** In the far view, the atom whose box is under the pointer. */
  function farBoxAt(e: MouseEvent): string | null {
    if (!cards.far.value) return null
    return hitBox(tree.shown.value, tree.positionOf, tree.origin.value, registry.heightOf, fieldPixel(e))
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
    const box = tree.fieldBox.value
    if (sizer.value) {
      sizer.value.style.width = `${box.width * next}px`
      sizer.value.style.height = `${box.height * next}px`
    }
    if (field.value) field.value.style.transform = `scale(${next})`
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
        rubberEnd.value = rubberAt
      })
  }

  function onPointerUp() {
    drag.pointerUp()
    pan.pointerUp()
    if (skia.linkSourceId === null) rubberEnd.value = null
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
    if (isBackground(e.target) && farBoxAt(e) === null) void fit()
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

  return { rubberEnd, onPointerDown, onPointerMove, onClickCapture, onBackgroundClick, onDoubleClick }
}
