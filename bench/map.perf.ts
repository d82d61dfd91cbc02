// The map at scale, in the real window (not a test): generated maps of 1,000 and
// 5,000 atoms (a tree of bonds and 100 cross links) are stored through the
// front-end's data layer and opened in the running application; for each it prints
// the time until the cards first show, the frame times (median and p95) of a
// 20-step wheel zoom and of a 2-second pan, and the time of a 500-atom group drag
// (Shift held, driven through WebDriver's input actions). Beside them, in the same
// web view with the application hidden, the same zoom and pan on a bare field of as
// many plain boxes of card size, each with the short line a rested map shows. Asserts nothing about
// speed; a step that did not happen (no cards, no zoom, no drag) gives no figure.
// The program runs with the renderer it gets as `make run` starts it.
// Run by bench/map.sh (inside scripts/test-env.sh).
import { it } from 'vitest'
import { type App, freshProfile, launch } from '../tests/e2e/harness'
import { pageBundle } from '../tests/e2e/pageBundle'
import { GROUP_SIZE, GROUP_TITLE, ROOT_TITLE } from './mapSession'
import type { GestureFrames } from './mapInPage'
import { AS_USERS_RUN_IT, formatStats, frameStats, loadLine, ms, summary } from './benchFigures'

const SIZES = (process.env.BENCH_MAP_SIZES ?? '1000,5000').split(',').map(Number)
const LINKS = 100
const PAN_MS = 2000
const tag = '[bench:map]'

const stats = formatStats
/** A gesture's frames, and the worst frame of the second after it when that is worse. */
const gesture = (g: GestureFrames) => {
  const after = frameStats(g.after)
  return `${stats(g.steps)}${after && after.worst > (frameStats(g.steps)?.worst ?? 0) ? `; after it, worst ${after.worst.toFixed(0)} ms` : ''}`
}
const p95 = (g: GestureFrames | null) => frameStats(g?.steps ?? [])?.p95 ?? null

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e))

/** A Shift-drag of the group head by (dx, dy) in steps, through WebDriver's input actions. */
async function shiftDrag(app: App, x: number, y: number, dx: number, dy: number, steps: number): Promise<void> {
  const moves = Array.from({ length: steps }, (_, i) => ({
    type: 'pointerMove',
    origin: 'viewport',
    x: Math.round(x + (dx * (i + 1)) / steps),
    y: Math.round(y + (dy * (i + 1)) / steps),
    duration: 30,
  }))
  const pointer = [
    { type: 'pause', duration: 0 },
    { type: 'pointerMove', origin: 'viewport', x, y, duration: 0 },
    { type: 'pointerDown', button: 0 },
    ...moves,
    { type: 'pointerUp', button: 0 },
    { type: 'pause', duration: 0 },
  ]
  const keys = [
    { type: 'keyDown', value: '\uE008' },
    ...pointer.slice(1, -1).map(() => ({ type: 'pause', duration: 0 })),
    { type: 'keyUp', value: '\uE008' },
  ]
  await app.request('POST', '/actions', {
    actions: [
      { type: 'key', id: 'keyboard', actions: keys },
      { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: pointer },
    ],
  })
  await app.request('DELETE', '/actions')
}

interface Figures {
  n: number
  lines: string[]
  zoom: GestureFrames | null
  pan: GestureFrames | null
  bare: { zoom: GestureFrames; pan: GestureFrames }
}

async function measure(app: App, n: number): Promise<Figures> {
  const lines: string[] = []
  let zoom: GestureFrames | null = null
  let pan: GestureFrames | null = null
  const id = `map-bench-${n}`
  const stored = await app.execute<{ rootId: string; groupId: string }>(
    'return await window.__kavriMapBench.store(arguments[0], arguments[1], arguments[2])',
    n,
    LINKS,
    id,
  )

  let opened = false
  try {
    const o = await app.execute<{ readMs: number; shownMs: number }>(
      'return await window.__kavriMapBench.open(arguments[0], arguments[1], arguments[2], arguments[3])',
      id,
      stored.rootId,
      ROOT_TITLE,
      120_000,
    )
    opened = true
    lines.push(`cards first show ${o.shownMs.toFixed(0)} ms after the open starts (reading the atoms ${o.readMs.toFixed(0)} ms)`)
  } catch (e) {
    lines.push(`map: not measured: ${errorText(e)}`)
  }

  if (opened) {
    try {
      const before = await app.execute<{ x: number; y: number }>('return window.__kavriMapBench.position(arguments[0])', stored.groupId)
      const p = await app.execute<{ x: number; y: number }>('return window.__kavriMapBench.groupPoint(arguments[0], arguments[1])', stored.groupId, GROUP_TITLE)
      await app.execute('window.__kavriMapBench.startRecording()')
      await shiftDrag(app, p.x, p.y, 120, 60, 20)
      const d = await app.execute<{ moveFrames: number[]; releaseMs: number; totalMs: number }>(
        'return await window.__kavriMapBench.stopRecording()',
      )
      const after = await app.execute<{ x: number; y: number }>('return window.__kavriMapBench.position(arguments[0])', stored.groupId)
      if (!before || !after || (before.x === after.x && before.y === after.y)) throw new Error('the group did not move')
      lines.push(
        `group drag of ${GROUP_SIZE} atoms: ${d.totalMs.toFixed(0)} ms from press to the frame after release ` +
          `(release ${d.releaseMs.toFixed(0)} ms); frames while moving ${stats(d.moveFrames)}`,
      )
    } catch (e) {
      lines.push(`group drag: not measured: ${errorText(e)}`)
    }
    try {
      zoom = await app.execute<GestureFrames>('return await window.__kavriMapBench.appZoom()')
      lines.push(`map wheel zoom (20 steps): ${gesture(zoom)}`)
    } catch (e) {
      lines.push(`map wheel zoom: not measured: ${errorText(e)}`)
    }
    try {
      pan = await app.execute<GestureFrames>('return await window.__kavriMapBench.appPan(arguments[0])', PAN_MS)
      lines.push(`map pan (2 s): ${gesture(pan)}`)
    } catch (e) {
      lines.push(`map pan: not measured: ${errorText(e)}`)
    }
  }

  const bare = await app.execute<{ zoom: GestureFrames; pan: GestureFrames }>(
    'return await window.__kavriMapBench.bareZoomAndPan(arguments[0], arguments[1], arguments[2])',
    n,
    LINKS,
    PAN_MS,
  )
  lines.push(`bare field wheel zoom (20 steps): ${gesture(bare.zoom)}`)
  lines.push(`bare field pan (2 s): ${gesture(bare.pan)}`)
  return { n, lines, zoom, pan, bare }
}

it(`the map at ${SIZES.join(' and ')} atoms beside a bare field`, async () => {
  const script = await pageBundle('bench/map.page.ts', 'kavriMapBench')
  const app = await launch({ profile: freshProfile(), env: AS_USERS_RUN_IT })
  try {
    await app.waitFor('[data-started="true"]', 60_000)
    await app.request('POST', '/timeouts', { script: 1_200_000 })
    const size = await app.execute<{ w: number; h: number }>('return { w: innerWidth, h: innerHeight }')
    console.log(`${tag} window ${size.w} × ${size.h}; ${LINKS} cross links per map; zoom from 0.8: 8 steps out, 10 in, 2 out; pan at 0.8`)
    // Frame times depend on what else the machine runs: say how busy it was.
    console.log(`${tag} ${loadLine()}`)
    await app.execute(script)
    for (const n of SIZES) {
      const f = await measure(app, n)
      console.log(f.lines.map((l) => `${tag} ${f.n} atoms: ${l}`).join('\n'))
      for (const [what, app, bare] of [
        ['zoom', f.zoom, f.bare.zoom],
        ['pan', f.pan, f.bare.pan],
      ] as const)
        summary('map', `${f.n} atoms, ${what} frame p95`, ms(p95(app)), `bare field ${ms(p95(bare))}`, 'no slower than the bare field')
    }
  } finally {
    await app.close()
  }
}, 1_800_000)
