// @vitest-environment jsdom
// The bond tiles in the page across a run of wheel steps: scaled while the wheel
// runs, then drawn for the new zoom out of the page and put in place of the old
// ones once those in view are ready, so the page holds the tiles of one zoom only.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { computed, effectScope, ref, shallowRef } from 'vue'
import type { Atom } from '../../../data/records'
import { makeAtom } from '../../../data/testing/fixtures'
import { childrenIndex } from '../../../map/tree'
import type { CanvasContext } from '../canvasContext'
import { tileInView, tilesFor, TILE_PX } from './bondTiles'
import type { Rect } from '../geometry/rect'
import { useBondLayer } from './useBondLayer'

// A root and a child far below it: their bond runs down the whole window.
const atoms: Atom[] = [makeAtom({ id: 'r', parent_id: null }), makeAtom({ id: 'c', parent_id: 'r' })]
const places = new Map([
  ['r', { x: 0, y: 0 }],
  ['c', { x: 0, y: 6000 }],
])
const viewAt = (zoom: number): Rect => ({ left: 0, top: 0, right: 1600 / zoom, bottom: 2000 / zoom })
const windowAt = (zoom: number): Rect => ({ left: -240 / zoom, top: -240 / zoom, right: 1840 / zoom, bottom: 2240 / zoom })

describe('bond tiles across a wheel run', () => {
  let frames: FrameRequestCallback[] = []
  /** Canvases a tile was drawn on (cleared and stroked), by the order of drawing. */
  let drawnOn: HTMLCanvasElement[] = []
  let created = 0

  beforeEach(() => {
    frames = []
    drawnOn = []
    created = 0
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
    vi.stubGlobal('cancelAnimationFrame', () => undefined)
    // jsdom has no 2D context: a recording one, enough for the bond drawing.
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
      const canvas = this
      const nothing = () => undefined
      return {
        setTransform: nothing,
        clearRect: nothing,
        beginPath: nothing,
        moveTo: nothing,
        lineTo: nothing,
        stroke: () => drawnOn.push(canvas),
        setLineDash: nothing,
      } as unknown as CanvasRenderingContext2D
    })
    const make = document.createElement.bind(document)
    vi.spyOn(document, 'createElement').mockImplementation((tag: string, options?: ElementCreationOptions) => {
      if (tag === 'canvas') created++
      return make(tag, options)
    })
  })
  afterEach(() => {
    vi.restoreAllMocks()
    vi.unstubAllGlobals()
  })

  /** Runs the frame callbacks due, in a frame whose budget is already spent (cards coming in took it). */
  async function runFrame(): Promise<void> {
    const due = frames
    frames = []
    for (const cb of due) cb(performance.now() - 1000)
    await Promise.resolve()
  }

  function setup() {
    const host = document.createElement('div')
    document.body.appendChild(host)
    const zoom = ref(0.8)
    const window = shallowRef(windowAt(0.8))
    let wheeling = false
    const rested = ref(0)
    const shown = shallowRef<readonly Atom[]>(atoms)
    const hostRef = ref<HTMLElement | null>(null)
    const scope = effectScope()
    // The card view at the zoom of now, over the drawn window; nothing else changes.
    const canvas = {
      viewport: { zoom, cullRect: window, visible: () => viewAt(zoom.value), wheeling: () => wheeling, rested },
      tree: {
        origin: ref({ x: 800, y: 800 }),
        shown,
        shownIds: shallowRef(new Set(['r', 'c'])),
        places: () => places,
        positionOf: (id: string) => places.get(id),
        index: computed(() => childrenIndex(atoms)),
      },
      registry: { heightOf: () => 80, version: shallowRef(0) },
      cards: { far: ref(false), gridFor: () => atoms, admitting: ref(false) },
    } as unknown as CanvasContext
    scope.run(() => useBondLayer(canvas, hostRef, shallowRef(new Set())))
    // As in the page: the host element comes once mounted.
    hostRef.value = host
    const canvases = () => Array.from(host.querySelectorAll('canvas'))
    return { host, zoom, window, rested, scope, canvases, setWheeling: (w: boolean) => (wheeling = w) }
  }

  it('holds the tiles of one zoom at a time, and those of the new zoom once the wheel rests', async () => {
    const s = setup()
    await Promise.resolve()
    for (let i = 0; i < 50 && frames.length > 0; i++) await runFrame()
    const before = tilesFor(windowAt(0.8), 0.8)
    expect(s.canvases()).toHaveLength(before.length)

    // The wheel runs: the tiles are only scaled with the field.
    s.setWheeling(true)
    for (const z of [0.72, 0.64]) {
      s.zoom.value = z
      s.window.value = windowAt(z)
      await Promise.resolve()
      await runFrame()
      expect(s.canvases()).toHaveLength(before.length)
    }
    const scaled = /^scale\(([\d.]+)\)$/.exec(s.host.querySelector<HTMLElement>('.canvas__bond-tiles')!.style.transform)
    expect(Number(scaled?.[1])).toBeCloseTo(0.64 / 0.8, 9)

    // It rests: the tiles of the new zoom are drawn out of the page, at least one in view per
    // frame, and take the old ones' place in one frame once those in view are ready.
    s.setWheeling(false)
    const createdBefore = created
    drawnOn = []
    s.rested.value++
    await Promise.resolve()
    const after = tilesFor(windowAt(0.64), 0.64)
    const inView = after.filter((t) => tileInView(t, viewAt(0.64)))
    const oldPlaces = new Set(before.map((t) => `${t.i * TILE_PX}px,${t.j * TILE_PX}px`))
    const newPlaces = new Set(after.map((t) => `${t.i * TILE_PX}px,${t.j * TILE_PX}px`))
    const placesOnPage = () => new Set(s.canvases().map((c) => `${c.style.left},${c.style.top}`))
    let framesUntilSwap = 0
    for (; framesUntilSwap < 50; framesUntilSwap++) {
      await runFrame()
      // Never two zooms in the page: one layer, holding the old tiles or the new ones.
      expect(s.host.querySelectorAll('.canvas__bond-tiles')).toHaveLength(1)
      const layerScale = s.host.querySelector<HTMLElement>('.canvas__bond-tiles')!.style.transform
      if (layerScale === '') break
      expect(placesOnPage()).toEqual(oldPlaces)
    }
    // One tile in view per frame while the budget is spent: those in view, then the swap.
    expect(framesUntilSwap).toBe(inView.length - 1)
    expect(placesOnPage()).toEqual(newPlaces)
    // The bond runs down x = 930 from y = 880 (field pixels): every tile in view that it crosses was drawn by then.
    const crossedInView = inView.filter((t) => t.rect.left <= 930 && t.rect.right >= 930 && t.rect.bottom >= 880)
    expect(crossedInView.length).toBeGreaterThan(1)
    const drawnAt = new Set(drawnOn.filter((c) => c.isConnected).map((c) => `${c.style.left},${c.style.top}`))
    for (const t of crossedInView) expect(drawnAt).toContain(`${t.i * TILE_PX}px,${t.j * TILE_PX}px`)
    // The new zoom's tiles came on new canvases at most once each; the old ones wait for the next.
    expect(created - createdBefore).toBeLessThanOrEqual(after.length)
    s.scope.stop()
  })
})
