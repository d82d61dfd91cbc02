// Loaded into the real page by map.perf.ts. Stores generated maps through the
// front-end's data layer, opens them in the running application (through its own
// stores, as the sessions panel does), and measures frames with
// requestAnimationFrame timestamps: wheel zoom and pan on the canvas, a group
// drag driven from outside, and the same zoom and pan on a bare field of plain
// boxes with an SVG line layer built in the same page while the app is hidden.
// Reachable as window.__kavriMapBench.
import { loadAtoms, loadSessions, writeImportedSession } from '../frontend/data/db'
import type { Atom } from '../frontend/data/records'
import { generateMap } from './mapSession'

/* eslint-disable @typescript-eslint/no-explicit-any */
type AnyStore = any

function appStores(): { atoms: AnyStore; sessions: AnyStore; skia: AnyStore } {
  const app = (document.querySelector('#app') as any)?.__vue_app__
  const pinia = app?.config?.globalProperties?.$pinia
  if (!pinia) throw new Error('the application is not mounted')
  const get = (id: string) => {
    const s = pinia._s.get(id)
    if (!s) throw new Error(`the application has no store "${id}"`)
    return s
  }
  return { atoms: get('atoms'), sessions: get('sessions'), skia: get('skia') }
}

const nextFrame = () => new Promise<number>((r) => requestAnimationFrame(r))

/** Resolves with the time the atom's card (by its id, else by its title) first enters the page. */
function waitForCard(id: string, title: string, timeoutMs: number): Promise<number> {
  const selector = `[data-atom-id="${CSS.escape(id)}"]`
  return new Promise((resolve, reject) => {
    const holds = (n: Node) =>
      n instanceof Element ? n.matches(selector) || n.querySelector(selector) !== null || (n.textContent ?? '').includes(title)
        : (n.textContent ?? '').includes(title)
    const observer = new MutationObserver((records) => {
      for (const r of records) {
        const nodes = r.type === 'characterData' ? [r.target] : Array.from(r.addedNodes)
        if (nodes.some(holds)) {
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
      reject(new Error(`the card "${title}" did not show within ${timeoutMs} ms`))
    }, timeoutMs)
    observer.observe(document.body, { childList: true, subtree: true, characterData: true })
  })
}

/** The card of an atom: its wrapper by id, else the element holding its title. */
function cardElement(id: string, title: string): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[data-atom-id="${CSS.escape(id)}"]`) ?? elementWithText(title)
}

/** The innermost element whose own text is exactly the given text. */
function elementWithText(text: string, root: ParentNode = document.body): HTMLElement | null {
  const walker = document.createTreeWalker(root as Node, NodeFilter.SHOW_TEXT)
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.nodeValue?.trim() === text && n.parentElement) return n.parentElement
  }
  return null
}

function scrollerAround(el: Element | null): HTMLElement {
  for (let e = el as HTMLElement | null; e; e = e.parentElement) {
    const s = getComputedStyle(e)
    if (/(auto|scroll)/.test(s.overflowX + s.overflowY) && (e.scrollWidth > e.clientWidth || e.scrollHeight > e.clientHeight)) return e
  }
  throw new Error('no scrolling area under the middle of the window')
}

/** The canvas's scrolling area and the middle of it on screen. */
let appScroller: HTMLElement | null = null
let benchRoot: { id: string; title: string } | null = null
function appView(): { scroller: HTMLElement; x: number; y: number } {
  if (!appScroller || !appScroller.isConnected) {
    const card = benchRoot && cardElement(benchRoot.id, benchRoot.title)
    appScroller = scrollerAround(card ?? document.elementFromPoint(innerWidth / 2, innerHeight / 2))
  }
  const scroller = appScroller
  const r = scroller.getBoundingClientRect()
  return { scroller, x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }
}

/**
 * Zoom plan from 0.8 (where a fit leaves the map): 8 steps out to 0.16, 8 back in,
 * 2 further in, 2 out again, so every step changes the zoom and the pan that follows
 * runs at 0.8 again.
 */
const ZOOM_PLAN = [...Array(8).fill(1), ...Array(8).fill(-1), -1, -1, 1, 1]

/** Runs one step per frame; each figure is the time from the frame of the step to the next frame. */
async function stepFrames(steps: (() => void)[]): Promise<number[]> {
  const times: number[] = []
  let t = await nextFrame()
  for (const step of steps) {
    step()
    const t2 = await nextFrame()
    times.push(t2 - t)
    t = t2
  }
  return times
}

async function zoomFrames(x: number, y: number, viewSignature: () => string): Promise<number[]> {
  const seen = new Set([viewSignature()])
  const times = await stepFrames(
    ZOOM_PLAN.map((dir) => () => {
      seen.add(viewSignature())
      const target = document.elementFromPoint(x, y) ?? document.body
      target.dispatchEvent(
        new WheelEvent('wheel', { deltaY: dir * 100, clientX: x, clientY: y, bubbles: true, cancelable: true }),
      )
    }),
  )
  seen.add(viewSignature())
  // Every step changes the zoom; the view must have gone through that many states.
  if (seen.size < ZOOM_PLAN.length / 2) throw new Error(`the wheel did not zoom the view (${seen.size} states)`)
  return times
}

/** Scrolls the area for the given time at a hand's speed, bouncing at its edges. */
async function panFrames(scroller: HTMLElement, ms: number): Promise<number[]> {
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
  return times
}

// ---- the bare field --------------------------------------------------------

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

function buildBare(atoms: readonly Atom[], links: readonly { from_id: string; to_id: string }[]): void {
  removeBare()
  const minX = Math.min(...atoms.map((a) => a.x ?? 0))
  const minY = Math.min(...atoms.map((a) => a.y ?? 0))
  const ox = 800 + Math.max(0, -minX)
  const oy = 800 + Math.max(0, -minY)
  const w = Math.max(2400, ox + Math.max(...atoms.map((a) => a.x ?? 0)) + 260 + 800)
  const h = Math.max(1800, oy + Math.max(...atoms.map((a) => a.y ?? 0)) + 50 + 800)

  const host = document.createElement('div')
  host.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:#0e0e0f;color:#e8e8ea;font:14px sans-serif'
  const scroller = document.createElement('div')
  scroller.style.cssText = 'position:absolute;inset:0;overflow:auto'
  const sizer = document.createElement('div')
  sizer.style.cssText = `position:relative;width:${w}px;height:${h}px`
  const field = document.createElement('div')
  field.style.cssText = `position:absolute;left:0;top:0;width:${w}px;height:${h}px;transform-origin:0 0;transform:scale(1)`

  const at = new Map(atoms.map((a) => [a.id, a]))
  const svg = document.createElementNS(SVG, 'svg')
  svg.setAttribute('width', String(w))
  svg.setAttribute('height', String(h))
  svg.style.cssText = 'position:absolute;left:0;top:0;pointer-events:none;overflow:visible'
  const line = (x1: number, y1: number, x2: number, y2: number, dash: string, colour: string) => {
    const l = document.createElementNS(SVG, 'line')
    l.setAttribute('x1', String(x1))
    l.setAttribute('y1', String(y1))
    l.setAttribute('x2', String(x2))
    l.setAttribute('y2', String(y2))
    l.setAttribute('stroke', colour)
    l.setAttribute('stroke-width', '1.5')
    if (dash) l.setAttribute('stroke-dasharray', dash)
    svg.appendChild(l)
  }
  for (const a of atoms) {
    const p = a.parent_id ? at.get(a.parent_id) : undefined
    if (p) line((p.x ?? 0) + ox + 130, (p.y ?? 0) + oy + 80, (a.x ?? 0) + ox + 130, (a.y ?? 0) + oy, '3 5', '#3c3c44')
  }
  for (const k of links) {
    const f = at.get(k.from_id)
    const t = at.get(k.to_id)
    if (f && t) line((f.x ?? 0) + ox + 130, (f.y ?? 0) + oy + 40, (t.x ?? 0) + ox + 130, (t.y ?? 0) + oy + 40, '', '#5b6af0')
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
  setBareZoom(0.8)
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
  const root = atoms.find((a) => a.parent_id === null)!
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

function removeBare() {
  bare?.host.remove()
  bare = null
  if (hiddenApp) {
    hiddenApp.el.style.display = hiddenApp.display
    hiddenApp = null
  }
}

// ---- frame recording around a gesture driven from outside -------------------

let recording: { frames: number[]; down: number | null; up: number | null; running: boolean } | null = null
const onDown = () => recording && recording.down === null && (recording.down = performance.now())
const onUp = () => recording && (recording.up = performance.now())

function startRecording() {
  recording = { frames: [], down: null, up: null, running: true }
  window.addEventListener('pointerdown', onDown, true)
  window.addEventListener('pointerup', onUp, true)
  const tick = (t: number) => {
    if (!recording?.running) return
    recording.frames.push(t)
    requestAnimationFrame(tick)
  }
  requestAnimationFrame(tick)
}

async function stopRecording() {
  // Two more frames, so the one after the release is in.
  await nextFrame()
  await nextFrame()
  const r = recording!
  r.running = false
  window.removeEventListener('pointerdown', onDown, true)
  window.removeEventListener('pointerup', onUp, true)
  recording = null
  if (r.down === null || r.up === null) throw new Error('the drag did not reach the page')
  const during = r.frames.filter((t) => t > r.down! && t <= r.up!)
  const moveFrames = during.slice(1).map((t, i) => t - during[i])
  const after = r.frames.find((t) => t > r.up!)
  return { moveFrames, releaseMs: (after ?? performance.now()) - r.up, totalMs: (after ?? performance.now()) - r.down }
}

;(window as unknown as { __kavriMapBench: unknown }).__kavriMapBench = {
  async store(n: number, links: number, sessionId: string) {
    const map = generateMap(n, links, sessionId)
    await writeImportedSession(map.session, map.atoms, map.links)
    return { rootId: map.rootId, groupId: map.groupId, atoms: map.atoms.length, links: map.links.length }
  },

  /** Opens the stored session as the sessions panel does; times until its root card shows. */
  async open(sessionId: string, rootId: string, rootTitle: string, timeoutMs: number) {
    const { atoms, sessions, skia } = appStores()
    benchRoot = { id: rootId, title: rootTitle }
    const t0 = performance.now()
    const shown = waitForCard(rootId, rootTitle, timeoutMs)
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
    // Let the first fit and the deferred work settle.
    for (let i = 0; i < 30; i++) await nextFrame()
    appScroller = null
    appView()
    return { readMs: tLoaded - t0, shownMs: tShown - t0, atoms: loaded.length, cards: document.querySelectorAll('*').length }
  },

  /** The middle of the group head's card on screen (viewport pixels). */
  groupPoint(id: string, title: string) {
    const el = cardElement(id, title)
    if (!el) throw new Error(`no card titled "${title}" on screen`)
    const r = el.getBoundingClientRect()
    return { x: Math.round(r.left + Math.min(40, r.width / 2)), y: Math.round(r.top + r.height / 2) }
  },

  position(id: string) {
    const p = appStores().atoms.positions.get(id)
    return p ? { x: p.x, y: p.y } : null
  },

  startRecording,
  stopRecording,

  async appZoom() {
    const v = appView()
    const sig = () => `${v.scroller.scrollWidth}x${v.scroller.scrollHeight}`
    return zoomFrames(v.x, v.y, sig)
  },

  async appPan(ms: number) {
    return panFrames(appView().scroller, ms)
  },

  async bareZoomAndPan(n: number, nLinks: number, panMs: number) {
    const map = generateMap(n, nLinks, 'bare')
    buildBare(map.atoms, map.links)
    try {
      for (let i = 0; i < 10; i++) await nextFrame()
      const b = bare!
      const r = b.scroller.getBoundingClientRect()
      const x = Math.round(r.left + r.width / 2)
      const y = Math.round(r.top + r.height / 2)
      const zoom = await zoomFrames(x, y, () => String(b.zoom))
      const pan = await panFrames(b.scroller, panMs)
      return { zoom, pan }
    } finally {
      removeBare()
    }
  },
}
