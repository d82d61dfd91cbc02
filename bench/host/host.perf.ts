// Host benchmark: command-channel round trips and cold start, beside a bare WebKitGTK page.
// The round trip is timed once the page has started and rests (what a call costs),
// and beside it from the moment the root is mounted, when the calls share the page's
// thread with its start-up. Run by bench/host.sh (inside scripts/test-env.sh); prints
// figures, asserts nothing about speed.
import { execFileSync } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { launch, programPath, repoRoot } from '../../tests/e2e/harness'
import { median, summary } from '../benchFigures'

const RUNS = Number(process.env.BENCH_RUNS ?? 5)
const bare = join(repoRoot, 'build/test/bench/host/bare_webkit')


/** Epoch milliseconds at which a process started. */
function processStartEpochMs(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
  const startTicks = Number(fields[19])
  const btime = Number(/^btime (\d+)$/m.exec(readFileSync('/proc/stat', 'utf8'))![1])
  const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString())
  return btime * 1000 + (startTicks * 1000) / hz
}

interface Figures {
  /** Round trips once the page has started and rests. */
  roundTripMs: number[]
  /** Round trips from the moment the root is mounted, while the page still starts. */
  startingRoundTripMs: number[]
  coldStartMs: number[]
}

/** Resolves once the page has drawn 20 frames in a row without a change of its elements. */
const STILL_PAGE = `
  let changed = true
  const observer = new MutationObserver(() => (changed = true))
  observer.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true })
  let calm = 0
  while (calm < 20) {
    changed = false
    await new Promise((r) => requestAnimationFrame(r))
    calm = changed ? 0 : calm + 1
  }
  observer.disconnect()`

/**
 * One launch of a program through WebDriver: cold start, then 1,000 sequential
 * awaited calls at once, and 1,000 more once the page (`started` marks it) rests.
 */
async function measure(binary: string, loop: string, started: string, into: Figures): Promise<void> {
  const app = await launch({ binary })
  const calls = `
    const n = 1000, t0 = performance.now()
    for (let i = 0; i < n; i++) await ${loop}
    return (performance.now() - t0) / n`
  try {
    await app.waitFor('[data-mounted="true"]')
    const pid = Number(execFileSync('pgrep', ['-n', '-f', binary]).toString().trim())
    const mountedEpoch = await app.execute<number>(
      `return performance.timeOrigin + performance.getEntriesByName('kavri:mounted')[0].startTime`,
    )
    into.coldStartMs.push(mountedEpoch - processStartEpochMs(pid))
    into.startingRoundTripMs.push(await app.execute<number>(calls))
    await app.waitFor(started, 60_000)
    await app.execute(STILL_PAGE)
    into.roundTripMs.push(await app.execute<number>(calls))
  } finally {
    await app.close()
  }
}

it('channel round trip and cold start', async () => {
  const kavri: Figures = { roundTripMs: [], startingRoundTripMs: [], coldStartMs: [] }
  const base: Figures = { roundTripMs: [], startingRoundTripMs: [], coldStartMs: [] }
  for (let run = 0; run < RUNS; run++) {
    await measure(programPath, `window.__KAVRI_IPC__.invoke('get_platform', {})`, '[data-started="true"]', kavri)
    await measure(bare, `window.webkit.messageHandlers.bench.postMessage('{"cmd":"ping"}')`, '[data-mounted="true"]', base)
  }
  const row = (name: string, k: number, b: number, unit: string) =>
    `${name.padEnd(34)} kavri ${k.toFixed(3)} ${unit}   bare WebKitGTK ${b.toFixed(3)} ${unit}   ratio ${(k / b).toFixed(2)}`
  console.log(
    [
      `host benchmark, median of ${RUNS} runs (both programs driven through WebDriver)`,
      row('command round trip (1,000 calls)', median(kavri.roundTripMs), median(base.roundTripMs), 'ms'),
      row('  the same while the page starts', median(kavri.startingRoundTripMs), median(base.startingRoundTripMs), 'ms'),
      row('cold start to root mounted', median(kavri.coldStartMs), median(base.coldStartMs), 'ms'),
    ].join('\n'),
  )
  const hostRow = (name: string, k: number[], b: number[], digits: number, goal: string) =>
    summary(
      'host',
      name,
      `${median(k).toFixed(digits)} ms`,
      `bare WebKitGTK ${median(b).toFixed(digits)} ms, ratio ${(median(k) / median(b)).toFixed(2)}`,
      goal,
    )
  hostRow('command round trip, page at rest', kavri.roundTripMs, base.roundTripMs, 3, 'under 1.5 times the bare page')
  hostRow('command round trip while the page starts', kavri.startingRoundTripMs, base.startingRoundTripMs, 3, '-')
  hostRow('cold start to root mounted', kavri.coldStartMs, base.coldStartMs, 0, 'at most 1.3 times the bare page')
}, 600_000)
