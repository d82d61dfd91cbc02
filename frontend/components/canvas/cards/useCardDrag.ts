// Dragging cards: a single card, or a card with its whole subtree (Shift with
// a mouse, or a long press with touch or pen). While the pointer moves only the
// wrappers' styles change; on release the drag tells where it left its atoms,
// one position per atom, the dragged atom first. Those who draw what moves
// with the cards listen to its frames and its end.
import { getCurrentScope, onScopeDispose, shallowRef } from 'vue'
import { DRAG_THRESHOLD, GROUP_VIBRATE_MS, LONG_PRESS_MS } from '../constants'
import type { CardRegistry } from './useCardRegistry'
import type { SessionTree } from './useSessionTree'
import { dragPosition, grabOffset, scaledPointer } from '../geometry/view'
import type { Viewport } from '../viewport/useViewport'
import { groupMembers, type GroupMember } from '../../../map/group'
import { drawnPlace, type Point, type PositionMove } from '../../../map/point'

interface DragState {
  id: string
  moved: boolean
  grab: Point
  start: Point
  pointerId: number
  el: HTMLElement | null
  group: boolean
  members: GroupMember[]
  timer: ReturnType<typeof setTimeout> | null
}

/** Sets the pointer capture where the element supports it. */
function capture(el: Element | null, pointerId: number): void {
  if (!el || typeof (el as HTMLElement).setPointerCapture !== 'function') return
  try {
    ;(el as HTMLElement).setPointerCapture(pointerId)
  } catch {
    // the pointer is gone already
  }
}

/** Functions called when something happens; one added in a scope is taken off when the scope ends. */
function listeners<A extends unknown[]>() {
  const list = new Set<(...args: A) => void>()
  return {
    on(fn: (...args: A) => void): void {
      list.add(fn)
      if (getCurrentScope()) onScopeDispose(() => list.delete(fn))
    },
    emit(...args: A): void {
      for (const fn of list) fn(...args)
    },
  }
}

export function useCardDrag({ viewport, tree, registry }: { viewport: Viewport; tree: SessionTree; registry: CardRegistry }) {
  const { zoom } = viewport
  /** Called once per frame while cards move. */
  const frames = listeners<[]>()
  /** Called with the places where a drag that moved left its atoms, the dragged atom first. */
  const drops = listeners<[moves: PositionMove[]]>()
  /** Called when a drag has ended, whether or not it moved anything. */
  const ends = listeners<[]>()
  /** The atom being dragged, once the drag has begun or a group is lifted. */
  const draggedId = shallowRef<string | null>(null)
  /** The members of a group drag. */
  const groupIds = shallowRef<ReadonlySet<string>>(new Set())
  /**
   * The atoms the last drag that moved put down, until the next one moves: they
   * stay drawn above the cards they were dropped on, as they were while dragged.
   */
  const droppedIds = shallowRef<ReadonlySet<string>>(new Set())
  /** Where moved atoms stand during the drag (atom coordinates). Not reactive: read by the frame callback. */
  const live = new Map<string, Point>()
  let state: DragState | null = null
  let frame = 0
  let swallowNextClick = false

  const placeOf = (id: string) => drawnPlace(tree.positionOf(id))

  function startGroup(): void {
    if (!state) return
    if (state.timer !== null) {
      clearTimeout(state.timer)
      state.timer = null
    }
    state.group = true
    state.members = groupMembers(state.id, tree.index.value, tree.positionOf)
    groupIds.value = new Set(state.members.map((m) => m.id))
    draggedId.value = state.id
    const nav = typeof navigator !== 'undefined' ? navigator : undefined
    if (nav && typeof nav.vibrate === 'function') {
      try {
        nav.vibrate(GROUP_VIBRATE_MS)
      } catch {
        // vibration refused: nothing to do
      }
    }
  }

  /** Pointer pressed on the wrapper of the atom. */
  function pointerDown(e: PointerEvent, id: string, el: HTMLElement): void {
    if (e.button !== undefined && e.button > 0) return
    if (e.pointerType !== 'mouse') e.preventDefault()
    cancelTimer()
    const scaled = scaledPointer({ x: e.clientX, y: e.clientY }, viewport.corner(), viewport.scrollNow())
    state = {
      id,
      moved: false,
      grab: grabOffset(scaled, placeOf(id), tree.origin.value, zoom.value),
      start: { x: e.clientX, y: e.clientY },
      pointerId: e.pointerId,
      el,
      group: false,
      members: [],
      timer: null,
    }
    if (e.pointerType === 'mouse' && e.shiftKey) startGroup()
    else if (e.pointerType !== 'mouse') state.timer = setTimeout(startGroup, LONG_PRESS_MS)
  }

  function cancelTimer(): void {
    if (state?.timer != null) {
      clearTimeout(state.timer)
      state.timer = null
    }
  }

  function moveWrapper(id: string, p: Point, origin: Point): void {
    live.set(id, p)
    const el = registry.element(id)
    if (el) {
      el.style.left = `${p.x + origin.x}px`
      el.style.top = `${p.y + origin.y}px`
    }
  }

  /** Pointer moved anywhere over the canvas. Returns true when a card drag handled it. */
  function pointerMove(e: PointerEvent): boolean {
    const s = state
    if (!s) return false
    const dist = Math.hypot(e.clientX - s.start.x, e.clientY - s.start.y)
    if (s.timer !== null) {
      if (dist <= DRAG_THRESHOLD) return true
      cancelTimer()
    }
    if (!s.moved) {
      if (dist < DRAG_THRESHOLD) return true
      s.moved = true
      capture(s.el, s.pointerId)
      draggedId.value = s.id
    }
    const origin = tree.origin.value
    const scaled = scaledPointer({ x: e.clientX, y: e.clientY }, viewport.corner(), viewport.scrollNow())
    const p = dragPosition(scaled, s.grab, origin, zoom.value)
    moveWrapper(s.id, p, origin)
    if (s.group) for (const m of s.members) moveWrapper(m.id, { x: p.x + m.dx, y: p.y + m.dy }, origin)
    if (frame === 0)
      frame = requestAnimationFrame(() => {
        frame = 0
        frames.emit()
      })
    return true
  }

  /** Pointer released or cancelled. */
  function pointerUp(): boolean {
    const s = state
    if (!s) return false
    cancelTimer()
    state = null
    if (frame !== 0) {
      cancelAnimationFrame(frame)
      frame = 0
    }
    if (s.moved) {
      swallowNextClick = true
      setTimeout(() => (swallowNextClick = false), 0)
      const order = [s.id, ...(s.group ? s.members.map((m) => m.id) : [])]
      droppedIds.value = new Set(order)
      const moves: PositionMove[] = []
      for (const id of order) {
        const p = live.get(id)
        if (p) moves.push({ id, x: p.x, y: p.y })
      }
      drops.emit(moves)
    }
    live.clear()
    draggedId.value = null
    if (groupIds.value.size > 0) groupIds.value = new Set()
    ends.emit()
    return s.moved
  }

  /** Whether a click is the one that ends a drag (and must not reach the card). */
  function takeClick(): boolean {
    const was = swallowNextClick
    swallowNextClick = false
    return was
  }

  /** Where an atom stands right now: its live drag place, else its stored one. */
  function livePositionOf(id: string): Point | undefined {
    return live.get(id) ?? tree.positionOf(id)
  }

  /** The ids moving in the present drag. */
  function movingIds(): ReadonlySet<string> {
    if (!state) return new Set()
    return new Set([state.id, ...(state.group ? state.members.map((m) => m.id) : [])])
  }

  return {
    draggedId,
    groupIds,
    droppedIds,
    pointerDown,
    pointerMove,
    pointerUp,
    takeClick,
    livePositionOf,
    movingIds,
    onFrame: frames.on,
    onDrop: drops.on,
    onEnd: ends.on,
  }
}

export type CardDrag = ReturnType<typeof useCardDrag>
