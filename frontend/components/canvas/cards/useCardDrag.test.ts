import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { computed, ref } from 'vue'
import type { Atom } from '../../../data/records'
import { makeAtom } from '../../../data/testing/fixtures'
import type { CardRegistry } from './useCardRegistry'
import type { SessionTree } from './useSessionTree'
import type { Viewport } from '../viewport/useViewport'
import type { Point } from '../../../map/point'
import { childrenIndex } from '../../../map/tree'
import { useCardDrag } from './useCardDrag'

// g ─ g1 ─ g2
//   └ g3
const atoms: Atom[] = [
  makeAtom({ id: 'g' }),
  makeAtom({ id: 'g1', parent_id: 'g' }),
  makeAtom({ id: 'g2', parent_id: 'g1' }),
  makeAtom({ id: 'g3', parent_id: 'g' }),
  makeAtom({ id: 'other' }),
]
const places: Record<string, Point> = { g: { x: 100, y: 100 }, g1: { x: 100, y: 230 }, g2: { x: 100, y: 360 }, g3: { x: 410, y: 230 } }

interface FakeEl {
  style: { left: string; top: string }
  captured: number[]
  setPointerCapture?: (id: number) => void
}
const fakeEl = (withCapture = true): FakeEl => {
  const el: FakeEl = { style: { left: '', top: '' }, captured: [] }
  if (withCapture) el.setPointerCapture = (id) => el.captured.push(id)
  return el
}

type Ptr = Partial<PointerEvent> & { clientX: number; clientY: number }
const ev = (p: Ptr): PointerEvent =>
  ({ button: 0, pointerId: 7, pointerType: 'mouse', shiftKey: false, preventDefault: vi.fn(), ...p }) as unknown as PointerEvent

function setup(zoom = 1) {
  const elements = new Map<string, FakeEl>(Object.keys(places).map((id) => [id, fakeEl()]))
  const viewport = { zoom: ref(zoom), corner: () => ({ x: 0, y: 0 }), scrollNow: () => ({ x: 0, y: 0 }) } as unknown as Viewport
  const tree = {
    origin: computed(() => ({ x: 800, y: 800 })),
    positionOf: (id: string) => places[id],
    index: computed(() => childrenIndex(atoms)),
  } as unknown as SessionTree
  const registry = { element: (id: string) => elements.get(id) } as unknown as CardRegistry
  const commits: [string, Point][] = []
  const drag = useCardDrag({ viewport, tree, registry })
  drag.onDrop((moves) => {
    for (const m of moves) commits.push([m.id, { x: m.x, y: m.y }])
  })
  // The card of g sits at screen (900, 900) at zoom 1.
  return { drag, elements, commits }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => setTimeout(() => f(0), 16) as unknown as number)
  vi.stubGlobal('cancelAnimationFrame', (h: number) => clearTimeout(h))
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('card drag', () => {
  it('ignores moves under 5 px and stores nothing for them', () => {
    const { drag, elements, commits } = setup()
    drag.pointerDown(ev({ clientX: 910, clientY: 910 }), 'g', elements.get('g') as unknown as HTMLElement)
    drag.pointerMove(ev({ clientX: 913, clientY: 913 }))
    expect(drag.pointerUp()).toBe(false)
    expect(commits).toEqual([])
    expect(elements.get('g')!.captured).toEqual([])
  })

  it('moves one card: style while moving, one place stored on release, the click after it swallowed', () => {
    const { drag, elements, commits } = setup(0.5)
    // g at zoom 0.5 sits at screen (450, 450)
    drag.pointerDown(ev({ clientX: 460, clientY: 455 }), 'g', elements.get('g') as unknown as HTMLElement)
    drag.pointerMove(ev({ clientX: 500, clientY: 475 }))
    expect(elements.get('g')!.captured).toEqual([7])
    expect(elements.get('g')!.style.left).toBe(`${100 + 80 + 800}px`)
    expect(commits).toEqual([])
    expect(drag.pointerUp()).toBe(true)
    expect(commits).toEqual([['g', { x: 180, y: 140 }]])
    expect(drag.takeClick()).toBe(true)
    expect(drag.takeClick()).toBe(false)
  })

  it.each([
    ['Shift with a mouse', { pointerType: 'mouse', shiftKey: true }, 0],
    ['a touch held for 500 ms', { pointerType: 'touch' }, 500],
  ])('%s moves the whole subtree, dragged atom stored first, one place per atom', (_, kind, wait) => {
    const vibrate = vi.fn()
    vi.stubGlobal('navigator', { vibrate })
    const { drag, elements, commits } = setup()
    drag.pointerDown(ev({ clientX: 910, clientY: 910, ...kind }), 'g', elements.get('g') as unknown as HTMLElement)
    vi.advanceTimersByTime(wait)
    expect(drag.groupIds.value).toEqual(new Set(['g1', 'g2', 'g3']))
    expect(vibrate).toHaveBeenCalledWith(30)
    drag.pointerMove(ev({ clientX: 960, clientY: 930, ...kind }))
    expect(elements.get('g3')!.style.left).toBe(`${410 + 50 + 800}px`)
    drag.pointerUp()
    expect(commits.map(([id]) => id)).toEqual(['g', 'g1', 'g2', 'g3'])
    expect(commits.map(([, p]) => p)).toEqual([
      { x: 150, y: 120 },
      { x: 150, y: 250 },
      { x: 150, y: 380 },
      { x: 460, y: 250 },
    ])
    expect(drag.groupIds.value.size).toBe(0)
  })

  it('a touch that moves 6 px before 500 ms is a single drag', () => {
    const { drag, elements, commits } = setup()
    const touch = { pointerType: 'touch' }
    const down = ev({ clientX: 910, clientY: 910, ...touch })
    drag.pointerDown(down, 'g', elements.get('g') as unknown as HTMLElement)
    expect(down.preventDefault).toHaveBeenCalled()
    drag.pointerMove(ev({ clientX: 913, clientY: 910, ...touch }))
    vi.advanceTimersByTime(200)
    drag.pointerMove(ev({ clientX: 916, clientY: 910, ...touch }))
    vi.advanceTimersByTime(600)
    expect(drag.groupIds.value.size).toBe(0)
    drag.pointerUp()
    expect(commits).toEqual([['g', { x: 106, y: 100 }]])
  })

  it('a release before the long press ends it: no group, nothing stored', () => {
    const { drag, elements, commits } = setup()
    drag.pointerDown(ev({ clientX: 910, clientY: 910, pointerType: 'pen' }), 'g', elements.get('g') as unknown as HTMLElement)
    vi.advanceTimersByTime(300)
    drag.pointerUp()
    vi.advanceTimersByTime(500)
    expect(drag.groupIds.value.size).toBe(0)
    expect(commits).toEqual([])
  })

  it('works where neither vibration nor pointer capture exist', () => {
    vi.stubGlobal('navigator', {})
    const { drag, commits } = setup()
    const bare = fakeEl(false)
    drag.pointerDown(ev({ clientX: 910, clientY: 910, shiftKey: true }), 'g', bare as unknown as HTMLElement)
    drag.pointerMove(ev({ clientX: 930, clientY: 910, shiftKey: true }))
    drag.pointerUp()
    expect(commits).toHaveLength(4)
  })
})
