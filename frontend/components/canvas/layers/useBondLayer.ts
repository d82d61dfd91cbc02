// The bonds of the card view, drawn under the cards on tiles: square canvases
// of the scaled field, each drawn once with the bonds that pass through it (cut
// to it) and kept while the view pans over it. Only the tiles of the drawn
// window exist; a pan draws only the tiles it uncovers. Tiles are drawn within
// the frame's budget of time (shared with the cards coming in), those in view
// first, nearest the middle first, and at least one in view per frame.
//
// When atoms move, only the tiles their old and new bonds pass through are
// drawn again; when much changes (another zoom, other atoms shown, the origin),
// all are. During a run of wheel steps the tiles are only scaled with the field.
// Once the wheel rests, the tiles of the new zoom are drawn out of the page and
// take the place of the old ones in one frame once those in view are ready: the
// page never holds the tiles of two zooms. A tile that goes leaves its canvas to
// the next one (a few are kept), so a pan seldom allocates a new bitmap.
import { computed, onScopeDispose, watch, type Ref } from 'vue'
import type { CanvasContext } from '../canvasContext'
import { FRAME_BUDGET_MS } from '../constants'
import { mapFrameClock } from '../frameBudget'
import type { Rect } from '../geometry/rect'
import { segmentCells, type Segment } from '../geometry/segment'
import { bondState, changedBonds, drawOrder, tileInView, tileKey, tilesFor, TILE_PX, type BondState, type TileSpot } from './bondTiles'
import { BOND_WIDTH, bondSegments, strokeBondSegments } from './bonds'
import { layerColours, onThemeChange } from './layerColours'

/** Bonds are cut a little outside a tile, so their ends never show at its edge. */
const TILE_BLEED = 4
/** Canvases kept out of the page for the next tiles (about a row of tiles that a pan uncovers). */
const SPARE_TILES = 6
/** Past this many moved bonds, every tile is drawn again rather than the ones they cross. */
const MOVES_FOR_ALL = 2000

interface Tile {
  spot: TileSpot
  canvas: HTMLCanvasElement
  dirty: boolean
}

/** The tiles, drawn for one zoom, in one element scaled with the zoom of now. */
interface Layer {
  zoom: number
  el: HTMLDivElement
  tiles: Map<string, Tile>
}

/**
 * `host`: the element on the sizer that holds the tiles; `skip`: atoms whose
 * bonds are drawn elsewhere for now (they move with a drag).
 */
export function useBondLayer({ viewport, tree, registry, cards }: CanvasContext, host: Readonly<Ref<HTMLElement | null>>, skip: Readonly<Ref<ReadonlySet<string>>>) {
  const { zoom } = viewport
  /** The card view is what is drawn. */
  const active = computed(() => !cards.far.value)
  const childrenOf = (id: string) => tree.index.value.get(id) ?? []
  /** The shown atoms whose bond may pass through the rectangle (field pixels); every one that does is among them. */
  const near = (rect: Rect) => cards.gridFor(rect, { cards: false, bonds: true })
  /** The tiles in the page. */
  let shown: Layer | null = null
  /** The tiles of a new zoom being drawn out of the page, until those in view are ready. */
  let coming: Layer | null = null
  /** Canvases of tiles that went, out of the page, for the tiles to come. */
  const spare: HTMLCanvasElement[] = []
  let drawn: BondState | null = null
  let frame = 0
  let late = false
  /** Something the bonds are drawn from changed since the last look. */
  let stale = false

  function newLayer(zoom: number): Layer {
    const el = document.createElement('div')
    el.className = 'canvas__bond-tiles'
    el.style.cssText = 'position:absolute;left:0;top:0;transform-origin:0 0;pointer-events:none'
    const l = { zoom, el, tiles: new Map<string, Tile>() }
    scale(l)
    return l
  }

  /** Takes a tile away; its canvas waits out of the page for the next tile. */
  function retire(l: Layer, key: string, t: Tile): void {
    t.canvas.remove()
    spare.push(t.canvas)
    l.tiles.delete(key)
  }

  /** Takes a layer out of the page, its canvases kept for the next tiles. */
  function drop(l: Layer | null): void {
    if (!l) return
    for (const [key, t] of l.tiles) retire(l, key, t)
    l.el.remove()
  }

  /** Takes the tiles out of the page and lets their bitmaps go. */
  function release(): void {
    drop(shown)
    drop(coming)
    shown = coming = null
    trimSpare(0)
    drawn = null
  }

  /** Keeps at most `n` spare canvases; the others let their bitmaps go. */
  function trimSpare(n: number): void {
    for (const c of spare.splice(n)) {
      c.width = 0
      c.height = 0
    }
  }

  /** Scales the tiles to the zoom of now. */
  function scale(l: Layer | null): void {
    if (!l) return
    const k = zoom.value / l.zoom
    l.el.style.transform = k === 1 ? '' : `scale(${k})`
  }

  /** Marks the tiles that a bond passes through. */
  function markCrossed(l: Layer, line: Segment): void {
    const side = TILE_PX / l.zoom
    const ok = segmentCells(line, side, 4096, (i, j) => {
      const t = l.tiles.get(tileKey(i, j))
      if (t) t.dirty = true
    })
    if (!ok) for (const t of l.tiles.values()) t.dirty = true
  }

  /** Compares what is to be drawn with what was drawn and marks the tiles that must be drawn again. */
  function invalidate(): void {
    const next = bondState(drawn, tree.shown.value, tree.places(), registry.heightOf, tree.origin.value, layerColours().bond, skip.value)
    const lines = changedBonds(drawn, next, childrenOf, MOVES_FOR_ALL)
    drawn = next
    for (const l of [shown, coming]) {
      if (!l) continue
      if (lines === 'all') for (const t of l.tiles.values()) t.dirty = true
      else for (const line of lines) markCrossed(l, line)
    }
  }

  function drawTile(l: Layer, t: Tile): void {
    const ratio = window.devicePixelRatio || 1
    const px = Math.round(TILE_PX * ratio)
    const c = t.canvas
    if (c.width !== px || c.height !== px) {
      c.width = px
      c.height = px
    }
    const ctx = c.getContext('2d', { willReadFrequently: true })
    t.dirty = false
    if (!ctx) return
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.clearRect(0, 0, px, px)
    const k = l.zoom * ratio
    const r = t.spot.rect
    ctx.setTransform(k, 0, 0, k, -r.left * k, -r.top * k)
    const bleed = TILE_BLEED / l.zoom
    const around = { left: r.left - bleed, top: r.top - bleed, right: r.right + bleed, bottom: r.bottom + bleed }
    const segments = bondSegments(near(around), tree.shownIds.value, tree.positionOf, registry.heightOf, tree.origin.value, around, skip.value)
    strokeBondSegments(ctx, segments, drawn?.colour ?? layerColours().bond, BOND_WIDTH, k)
    ctx.setTransform(1, 0, 0, 1, 0, 0)
  }

  /** A tile at a spot, on a spare canvas (emptied, as it still holds what it showed before) or a new one. */
  function addTile(l: Layer, spot: TileSpot): Tile {
    const reused = spare.pop()
    const canvas = reused ?? document.createElement('canvas')
    if (reused) reused.getContext('2d', { willReadFrequently: true })?.clearRect(0, 0, reused.width, reused.height)
    canvas.style.cssText = `position:absolute;left:${spot.i * TILE_PX}px;top:${spot.j * TILE_PX}px;width:${TILE_PX}px;height:${TILE_PX}px`
    l.el.appendChild(canvas)
    const t = { spot, canvas, dirty: true }
    l.tiles.set(tileKey(spot.i, spot.j), t)
    return t
  }

  /** The layer's tiles for the drawn window: those it no longer needs go, those it lacks come. */
  function tilesOf(l: Layer): Tile[] {
    const spots = tilesFor(viewport.cullRect.value, l.zoom)
    const wanted = new Set(spots.map((s) => tileKey(s.i, s.j)))
    for (const [key, t] of l.tiles) if (!wanted.has(key)) retire(l, key, t)
    return spots.map((s) => l.tiles.get(tileKey(s.i, s.j)) ?? addTile(l, s))
  }

  /**
   * Draws a layer's tiles within the budget, those in view first (at least one per
   * frame); whether every tile in view is drawn, and whether tiles are left.
   */
  function drawSome(l: Layer, tiles: Tile[]): { inViewDone: boolean; left: boolean } {
    const view = viewport.visible()
    let inViewLeft = false
    let left = false
    let drew = false
    for (const t of drawOrder(tiles.map((t) => ({ ...t.spot, tile: t })), view)) {
      if (!t.tile.dirty) continue
      const inView = tileInView(t, view)
      if (mapFrameClock.left(FRAME_BUDGET_MS) <= 0 && (drew || !inView)) {
        left = true
        if (inView) inViewLeft = true
        continue
      }
      drawTile(l, t.tile)
      drew = true
    }
    return { inViewDone: !inViewLeft, left }
  }

  /** One frame of work: the tiles the window needs, drawn within the budget. */
  function tick(): void {
    const el = host.value
    if (!active.value || !el) {
      release()
      return
    }
    if (stale) {
      stale = false
      invalidate()
    }
    // While the wheel runs the tiles in the page are only scaled; they are drawn once it rests.
    if (viewport.wheeling()) {
      drop(coming)
      coming = null
      return
    }
    const z = zoom.value
    if (!shown) el.appendChild((shown = newLayer(z)).el)
    if (shown.zoom !== z) {
      if (coming?.zoom !== z) {
        drop(coming)
        coming = newLayer(z)
      }
      const c = coming
      if (!drawSome(c, tilesOf(c)).inViewDone) {
        request()
        return
      }
      // Those in view are ready: the new tiles take the old ones' place in this frame.
      drop(shown)
      el.appendChild(c.el)
      shown = c
      coming = null
    }
    const s = shown
    const tiles = tilesOf(s)
    // A few canvases no tile took are kept for the tiles a pan uncovers.
    trimSpare(SPARE_TILES)
    if (drawSome(s, tiles).left) request()
  }

  /** Works at the next frame (once, however often it is asked). */
  function request(): void {
    if (frame !== 0) return
    frame = requestAnimationFrame((t) => {
      frame = 0
      mapFrameClock.frame(t)
      tick()
    })
  }

  /** Something the bonds are drawn from changed: at the next frame, what changed is drawn again. */
  function changed(): void {
    stale = true
    request()
  }

  watch(zoom, () => scale(shown))
  watch([active, viewport.cullRect, viewport.rested, host], request)
  // The atoms' places may move bonds at once; the cards' heights once no card is coming in any more.
  watch([tree.origin, tree.shownIds, skip, tree.places], changed)
  // Tiles keep the colour they were drawn in: a new theme draws them all again.
  const stopTheme = onThemeChange(changed)
  watch(registry.version, () => {
    if (cards.admitting.value) late = true
    else changed()
  })
  watch(cards.admitting, (busy) => {
    if (!busy && late) {
      late = false
      changed()
    }
  })
  onScopeDispose(() => {
    stopTheme()
    if (frame !== 0) cancelAnimationFrame(frame)
    release()
  })

  return { request }
}
