// Loaded into the real page by map.perf.ts. Stores generated maps through the
// front-end's data layer, opens them in the running application (through its own
// stores, as the sessions panel does), and measures frames with
// requestAnimationFrame timestamps: wheel zoom and pan on the canvas, a group
// drag driven from outside, and the same zoom and pan on the bare field (plain
// boxes with short lines) built in the same page while the app is hidden.
// Reachable as window.__kavriMapBench.
import { writeImportedSession } from '../frontend/data/db'
import { generateMap } from './mapSession'
import {
  appPan,
  appStore,
  appZoom,
  bareZoomAndPan,
  buildBare,
  nextFrame,
  openStoredSession,
  removeBare,
} from './mapInPage'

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
  open: openStoredSession,

  /** The middle of the group head's card on screen (viewport pixels). */
  groupPoint(id: string, title: string) {
    const el = cardElement(id, title)
    if (!el) throw new Error(`no card titled "${title}" on screen`)
    const r = el.getBoundingClientRect()
    return { x: Math.round(r.left + Math.min(40, r.width / 2)), y: Math.round(r.top + r.height / 2) }
  },

  position(id: string) {
    const p = appStore('atoms').positions.get(id)
    return p ? { x: p.x, y: p.y } : null
  },

  startRecording,
  stopRecording,

  appZoom,
  appPan,

  async bareZoomAndPan(n: number, nLinks: number, panMs: number) {
    const map = generateMap(n, nLinks, 'bare')
    buildBare(map.atoms)
    try {
      return await bareZoomAndPan(panMs)
    } finally {
      removeBare()
    }
  },
}
