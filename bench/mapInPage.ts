// Page-side parts shared by the map benchmarks (bundled into the real page with
// each benchmark's own page script): the application's stores, frame timing of
// wheel zoom and pan, and the bare field (plain boxes, each with the short line
// a rested map shows above it) that every figure is compared with.
import { loadAtoms, loadSessions } from '../frontend/data/db'
import type { Atom } from '../frontend/data/records'

/* eslint-disable @typescript-eslint/no-explicit-any */
export type AnyStore = any

/** A store of the running application, by its id. */
export function appStore(id: string): AnyStore {
  const app = (document.querySelector('#app') as any)?.__vue_app__
  const pinia = app?.config?.globalProperties?.$pinia
  if (!pinia) throw new Error('the application is not mounted')
  const s = pinia._s.get(id)
  if (!s) throw new Error(`the application has no store "${id}"`)
  return s
}

export const nextFrame = () => new Promise<number>((r) => requestAnimationFrame(r))

/** The canvas's scrolling area and the middle of it on screen. */
export function canvasView(): { scroller: HTMLElement; x: number; y: number } {
  const scroller = document.querySelector<HTMLElement>('[data-testid="canvas"] .canvas')
  if (!scroller) throw new Error('no canvas on screen')
  const r = scroller.getBoundingClientRect()
  return { scroller, x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }
}

/** The canvas's zoom as it marks it. */
export function canvasZoom(): number {
  return Number(document.querySelector<HTMLElement>('[data-testid="canvas"]')?.dataset.zoom ?? NaN)
}

/**
 * Zoom plan from 0.8 (where a fit leaves the map): 8 steps out to 0.16, 8 back in,
 * 2 further in, 2 out again, so every step changes the zoom and the pan that follows
 * runs at 0.8 again.
 */
export const ZOOM_PLAN = [...Array(8).fill(1), ...Array(8).fill(-1), -1, -1, 1, 1]
/** A user's zoom out to the far view and back: 10 steps out, then 10 in (1 a step out, -1 in). */
export const OUT_AND_BACK = [...Array(10).fill(1), ...Array(10).fill(-1)]

/** How long frames are still recorded after the last step of a gesture: the work it left behind. */
export const SETTLE_MS = 1000

/** The zoom every gesture on a map and on the bare field starts from. */
export const START_ZOOM = 0.8

/** Frame times: during the gesture (one figure per step) and after its last step. */
export interface GestureFrames {
  steps: number[]
  /** Frames in the second after the last step, until the page is still. */
  after: number[]
  /** The zoom after each step, where known. */
  zooms: number[]
  /** The zoom before the first step, where known. */
  zoomBefore?: number
}

/** Records frame times for a while; each figure is the time from one frame to the next. */
async function idleFrames(ms: number): Promise<number[]> {
  const times: number[] = []
  let t = await nextFrame()
  const end = t + ms
  while (t < end) {
    const t2 = await nextFrame()
    times.push(t2 - t)
    t = t2
  }
  return times
}

/** Runs one step per frame; each figure is the time from the frame of the step to the next frame. */
async function stepFrames(steps: (() => void)[], zoomOf?: () => number): Promise<GestureFrames> {
  const times: number[] = []
  const zooms: number[] = []
  let t = await nextFrame()
  const zoomBefore = zoomOf?.()
  for (const step of steps) {
    step()
    const t2 = await nextFrame()
    times.push(t2 - t)
    if (zoomOf) zooms.push(zoomOf())
    t = t2
  }
  return { steps: times, after: await idleFrames(SETTLE_MS), zooms, zoomBefore }
}

/** A wheel plan at a point, one wheel event per frame, as a hand on a mouse wheel sends them. */
/** One wheel step at a point of the page: out for 1, in for -1. */
function wheelAt(x: number, y: number, dir: number): void {
  const target = document.elementFromPoint(x, y) ?? document.body
  target.dispatchEvent(new WheelEvent('wheel', { deltaY: dir * 100, clientX: x, clientY: y, bubbles: true, cancelable: true }))
}

export async function zoomFrames(
  x: number,
  y: number,
  viewSignature: () => string,
  zoomOf?: () => number,
  plan: readonly number[] = ZOOM_PLAN,
): Promise<GestureFrames> {
  const seen = new Set([viewSignature()])
  const frames = await stepFrames(
    plan.map((dir) => () => {
      seen.add(viewSignature())
      wheelAt(x, y, dir)
    }),
    zoomOf,
  )
  seen.add(viewSignature())
  // Nearly every step changes the zoom; the view must have gone through that many states.
  if (seen.size < plan.length / 2) throw new Error(`the wheel did not zoom the view (${seen.size} states)`)
  return frames
}

/** Scrolls the area for the given time at a hand's speed, bouncing at its edges. */
export async function panFrames(scroller: HTMLElement, ms: number): Promise<GestureFrames> {
  const start = { left: scroller.scrollLeft, top: scroller.scrollTop }
  const v = { x: 0.6, y: 0.35 } // px per ms
  const times: number[] = []
  let moved = false
  let t = await nextFrame()
  const end = t + ms
  let dt = 16
  while (t < end) {
    for (const axis of ['x', 'y'] as const) {
      const key = axis === 'x' ? 'scrollLeft' : 'scrollTop'
      const max = axis === 'x' ? scroller.scrollWidth - scroller.clientWidth : scroller.scrollHeight - scroller.clientHeight
      let next = scroller[key] + v[axis] * dt
      if (next < 0 || next > max) {
        v[axis] = -v[axis]
        next = Math.max(0, Math.min(max, next))
      }
      scroller[key] = next
    }
    const t2 = await nextFrame()
    dt = t2 - t
    times.push(dt)
    t = t2
    moved ||= scroller.scrollLeft !== start.left || scroller.scrollTop !== start.top
  }
  if (!moved) throw new Error('the view did not pan')
  return { steps: times, after: await idleFrames(SETTLE_MS), zooms: [] }
}

/** A wheel plan at the middle of the canvas. */
export async function appZoom(plan: readonly number[] = ZOOM_PLAN): Promise<GestureFrames> {
  const v = canvasView()
  return zoomFrames(v.x, v.y, () => String(canvasZoom()), canvasZoom, plan)
}

/** A pan of the canvas for the given time. */
export async function appPan(ms: number): Promise<GestureFrames> {
  return panFrames(canvasView().scroller, ms)
}

/** Waits until the page has drawn `quiet` frames in a row without a change of its elements (at most `maxMs`). */
export async function stillPage(quiet = 20, maxMs = 30_000): Promise<void> {
  let changed = true
  const observer = new MutationObserver(() => (changed = true))
  observer.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true })
  const end = performance.now() + maxMs
  try {
    let calm = 0
    while (calm < quiet && performance.now() < end) {
      changed = false
      await nextFrame()
      calm = changed ? 0 : calm + 1
    }
  } finally {
    observer.disconnect()
  }
}

// ---- opening a stored map ---------------------------------------------------

/**
 * Resolves with the time the map first shows: the atom's card (by its id, else
 * by its title) entering the page, or the canvas turning to the far view, where
 * a fit of a large map leaves it and no card is drawn.
 */
function waitForMap(id: string, title: string, timeoutMs: number): Promise<number> {
  const selector = `[data-atom-id="${CSS.escape(id)}"]`
  return new Promise((resolve, reject) => {
    const holds = (n: Node) =>
      n instanceof Element ? n.matches(selector) || n.querySelector(selector) !== null || (n.textContent ?? '').includes(title)
        : (n.textContent ?? '').includes(title)
    const far = (r: MutationRecord) => r.type === 'attributes' && (r.target as HTMLElement).dataset.far === 'true'
    const observer = new MutationObserver((records) => {
      for (const r of records) {
        const nodes = r.type === 'characterData' ? [r.target] : Array.from(r.addedNodes)
        if (far(r) || nodes.some(holds)) {
          const t = performance.now()
          observer.disconnect()
          clearTimeout(timer)
          resolve(t)
          return
        }
      }
    })
    const timer = setTimeout(() => {
      observer.disconnect()
      reject(new Error(`neither the card "${title}" nor the far view showed within ${timeoutMs} ms`))
    }, timeoutMs)
    observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['data-far'] })
  })
}

/**
 * Opens a stored session as the sessions panel does; times until its root card
 * shows. Then waits `settleFrames` frames for the fit and the deferred work, or
 * with none, only until the fit has set its zoom and scroll: a user who zooms
 * out as soon as the map opens.
 */
export async function openStoredSession(sessionId: string, rootId: string, rootTitle: string, timeoutMs: number, settleFrames = 30) {
  const atoms = appStore('atoms')
  const sessions = appStore('sessions')
  const skia = appStore('skia')
  const t0 = performance.now()
  const shown = waitForMap(rootId, rootTitle, timeoutMs)
  const loaded = await loadAtoms(sessionId)
  const session = (await loadSessions()).find((s) => s.id === sessionId)
  if (!session) throw new Error('the stored session is missing')
  const tLoaded = performance.now()
  sessions.replaceSessions([session, ...sessions.sessions.filter((s: { id: string }) => s.id !== sessionId)])
  skia.clearSession(sessionId)
  atoms.clearSession(sessionId)
  atoms.addAtoms(loaded)
  atoms.resetHistory()
  sessions.setActive(sessionId)
  const links = skia.loadLinks(sessionId, new Set(loaded.map((a) => a.id)))
  shown.catch(() => undefined)
  let tShown: number
  try {
    await shown
    await nextFrame()
    tShown = await nextFrame()
  } finally {
    await links
  }
  if (settleFrames > 0) for (let i = 0; i < settleFrames; i++) await nextFrame()
  else await fitted(timeoutMs)
  await startAtRoot(rootId, timeoutMs)
  if (settleFrames > 0) await stillPage()
  return { readMs: tLoaded - t0, shownMs: tShown - t0, atoms: loaded.length, cards: document.querySelectorAll('*').length }
}

/** Resolves once the opening fit has changed the zoom (a session opens at 1) and its scroll is in place. */
async function fitted(timeoutMs: number): Promise<void> {
  const end = performance.now() + timeoutMs
  while (!(canvasZoom() < 1)) {
    if (performance.now() > end) throw new Error('the map was not fitted')
    await nextFrame()
  }
  // The fit scrolls one frame after it sets the zoom.
  await nextFrame()
  await nextFrame()
}

/**
 * Brings the view to where every gesture starts, as the bare field does: zoom
 * START_ZOOM with the root in view. A fit takes every card, so a large map opens
 * fitted far out. The wheel's steps are a sum from wherever the fit left the
 * zoom, so the wheel goes in to the largest zoom and out from there, at the
 * middle; the canvas's own reveal then brings the root into view.
 */
export async function startAtRoot(rootId: string, timeoutMs: number): Promise<void> {
  const v = canvasView()
  const step = async (dir: 1 | -1) => {
    wheelAt(v.x, v.y, dir)
    await nextFrame()
  }
  if (Math.abs(canvasZoom() - START_ZOOM) > 1e-6) {
    for (let i = 0, before = NaN; i < 40 && canvasZoom() !== before; i++) {
      before = canvasZoom()
      await step(-1)
    }
    for (let i = 0; i < 40 && canvasZoom() > START_ZOOM + 0.04; i++) await step(1)
  }
  if (Math.abs(canvasZoom() - START_ZOOM) > 1e-6) throw new Error(`the wheel did not bring the map to zoom ${START_ZOOM} (${canvasZoom()})`)
  appStore('atoms').revealAtom(rootId)
  // The reveal scrolls smoothly: wait until the scroll has stood still for a few frames.
  const end = performance.now() + timeoutMs
  let last = ''
  for (let still = 0; still < 5; ) {
    if (performance.now() > end) throw new Error('the view did not come to rest on the root')
    await nextFrame()
    const now = `${v.scroller.scrollLeft},${v.scroller.scrollTop}`
    still = now === last ? still + 1 : 0
    last = now
  }
}

// ---- the bare field --------------------------------------------------------

/** What the bare field needs of an atom. */
export type BareAtom = Pick<Atom, 'id' | 'title' | 'body' | 'parent_id' | 'x' | 'y'>

interface Bare {
  host: HTMLElement
  scroller: HTMLElement
  sizer: HTMLElement
  field: HTMLElement
  w: number
  h: number
  zoom: number
}
let bare: Bare | null = null
let hiddenApp: { el: HTMLElement; display: string } | null = null
const SVG = 'http://www.w3.org/2000/svg'

/** How far above its card a box's line reaches: the gap between a card and the row above it. */
const SHORT_LINE = 50

/**
 * The floor every map figure is read against: a page of plain boxes of card
 * size at the atoms' places (field origin and size as the canvas makes them),
 * each but the roots with the short dashed line a rested map shows above a card
 * whose parent stands just above it, in one SVG layer; zoomed by a CSS transform
 * on the field around the pointer as the canvas zooms. The application is
 * hidden meanwhile. Starts at zoom 0.8 with the first root in the middle.
 */
export function buildBare(atoms: readonly BareAtom[]): void {
  removeBare()
  let minX = Infinity
  let minY = Infinity
  let maxX = -Infinity
  let maxY = -Infinity
  for (const a of atoms) {
    minX = Math.min(minX, a.x ?? 0)
    minY = Math.min(minY, a.y ?? 0)
    maxX = Math.max(maxX, a.x ?? 0)
    maxY = Math.max(maxY, a.y ?? 0)
  }
  const ox = 800 + Math.max(0, -minX)
  const oy = 800 + Math.max(0, -minY)
  const w = Math.max(2400, ox + maxX + 260 + 800)
  const h = Math.max(1800, oy + maxY + 50 + 800)

  const host = document.createElement('div')
  host.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:#0e0e0f;color:#e8e8ea;font:14px sans-serif'
  const scroller = document.createElement('div')
  scroller.style.cssText = 'position:absolute;inset:0;overflow:auto'
  const sizer = document.createElement('div')
  sizer.style.cssText = `position:relative;width:${w}px;height:${h}px`
  const field = document.createElement('div')
  field.style.cssText = `position:absolute;left:0;top:0;width:${w}px;height:${h}px;transform-origin:0 0;transform:scale(1)`

  const svg = document.createElementNS(SVG, 'svg')
  svg.setAttribute('width', String(w))
  svg.setAttribute('height', String(h))
  svg.style.cssText = 'position:absolute;left:0;top:0;pointer-events:none;overflow:visible'
  for (const a of atoms) {
    if (!a.parent_id) continue
    const x = (a.x ?? 0) + ox + 130
    const y = (a.y ?? 0) + oy
    const l = document.createElementNS(SVG, 'line')
    l.setAttribute('x1', String(x))
    l.setAttribute('y1', String(y - SHORT_LINE))
    l.setAttribute('x2', String(x))
    l.setAttribute('y2', String(y))
    l.setAttribute('stroke', '#3c3c44')
    l.setAttribute('stroke-width', '1.5')
    l.setAttribute('stroke-dasharray', '3 5')
    svg.appendChild(l)
  }
  field.appendChild(svg)

  const frag = document.createDocumentFragment()
  for (const a of atoms) {
    const box = document.createElement('div')
    box.style.cssText =
      `position:absolute;left:${(a.x ?? 0) + ox}px;top:${(a.y ?? 0) + oy}px;width:260px;padding:8px 10px;` +
      'border:1px solid #3c3c44;border-radius:8px;background:#161618;box-sizing:border-box'
    const title = document.createElement('div')
    title.style.cssText = 'font-weight:600;font-size:13px;margin-bottom:4px'
    title.textContent = a.title
    const body = document.createElement('div')
    body.style.cssText = 'font-size:12px;color:#a0a0a8;overflow:hidden;max-height:3.9em;line-height:1.3em'
    body.textContent = a.body
    box.append(title, body)
    frag.appendChild(box)
  }
  field.appendChild(frag)
  sizer.appendChild(field)
  scroller.appendChild(sizer)
  host.appendChild(scroller)

  const app = document.querySelector('#app') as HTMLElement
  hiddenApp = { el: app, display: app.style.display }
  app.style.display = 'none'
  document.body.appendChild(host)
  bare = { host, scroller, sizer, field, w, h, zoom: 1 }
  setBareZoom(START_ZOOM)
  // Wheel zoom as the canvas does it: around the pointer, clamped, the point under it kept.
  scroller.addEventListener(
    'wheel',
    (e) => {
      e.preventDefault()
      const b = bare!
      const next = Math.min(2, Math.max(0.15, b.zoom + (e.deltaY > 0 ? -0.08 : 0.08)))
      if (next === b.zoom) return
      const r = scroller.getBoundingClientRect()
      const px = e.clientX - r.left
      const py = e.clientY - r.top
      const ratio = next / b.zoom
      const left = (scroller.scrollLeft + px) * ratio - px
      const top = (scroller.scrollTop + py) * ratio - py
      setBareZoom(next)
      scroller.scrollLeft = left
      scroller.scrollTop = top
    },
    { passive: false },
  )
  // Start where the app starts after a fit: the root in the middle.
  const root = atoms.find((a) => a.parent_id === null) ?? atoms[0]
  scroller.scrollLeft = ((root.x ?? 0) + ox + 130) * 0.8 - scroller.clientWidth / 2
  scroller.scrollTop = ((root.y ?? 0) + oy + 40) * 0.8 - scroller.clientHeight / 2
}

function setBareZoom(z: number) {
  const b = bare!
  b.zoom = z
  b.sizer.style.width = `${b.w * z}px`
  b.sizer.style.height = `${b.h * z}px`
  b.field.style.transform = `scale(${z})`
}

export function removeBare() {
  bare?.host.remove()
  bare = null
  if (hiddenApp) {
    hiddenApp.el.style.display = hiddenApp.display
    hiddenApp = null
  }
}

/** A wheel plan and a pan on the bare field built last. */
export async function bareZoomAndPan(panMs: number, plan: readonly number[] = ZOOM_PLAN): Promise<{ zoom: GestureFrames; pan: GestureFrames }> {
  for (let i = 0; i < 10; i++) await nextFrame()
  const b = bare
  if (!b) throw new Error('no bare field')
  const r = b.scroller.getBoundingClientRect()
  const x = Math.round(r.left + r.width / 2)
  const y = Math.round(r.top + r.height / 2)
  const zoom = await zoomFrames(x, y, () => String(b.zoom), () => b.zoom, plan)
  const pan = await panFrames(b.scroller, panMs)
  return { zoom, pan }
}
