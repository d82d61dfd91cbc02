// Host benchmark: command-channel round trips and cold start, beside a bare WebKitGTK page.
// Run by bench/host.sh (inside scripts/test-env.sh); prints figures, asserts nothing about speed.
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
  roundTripMs: number[]
  coldStartMs: number[]
}

/** One launch of a program through WebDriver: cold start, then 1,000 sequential awaited calls. */
async function measure(binary: string, loop: string, into: Figures): Promise<void> {
  const app = await launch({ binary })
  try {
    await app.waitFor('[data-mounted="true"]')
    const pid = Number(execFileSync('pgrep', ['-n', '-f', binary]).toString().trim())
    const mountedEpoch = await app.execute<number>(
      `return performance.timeOrigin + performance.getEntriesByName('kavri:mounted')[0].startTime`,
    )
    into.coldStartMs.push(mountedEpoch - processStartEpochMs(pid))
    into.roundTripMs.push(
      await app.execute<number>(`
        const n = 1000, t0 = performance.now()
        for (let i = 0; i < n; i++) await ${loop}
        return (performance.now() - t0) / n`),
    )
  } finally {
    await app.close()
  }
}

it('channel round trip and cold start', async () => {
  const kavri: Figures = { roundTripMs: [], coldStartMs: [] }
  const base: Figures = { roundTripMs: [], coldStartMs: [] }
  for (let run = 0; run < RUNS; run++) {
    await measure(programPath, `window.__KAVRI_IPC__.invoke('get_platform', {})`, kavri)
    await measure(bare, `window.webkit.messageHandlers.bench.postMessage('{"cmd":"ping"}')`, base)
  }
  const row = (name: string, k: number, b: number, unit: string) =>
    `${name.padEnd(34)} kavri ${k.toFixed(3)} ${unit}   bare WebKitGTK ${b.toFixed(3)} ${unit}   ratio ${(k / b).toFixed(2)}`
  console.log(
    [
      `host benchmark, median of ${RUNS} runs (both programs driven through WebDriver)`,
      row('command round trip (1,000 calls)', median(kavri.roundTripMs), median(base.roundTripMs), 'ms'),
      row('cold start to root mounted', median(kavri.coldStartMs), median(base.coldStartMs), 'ms'),
    ].join('\n'),
  )
  summary('host', 'command round trip', `${median(kavri.roundTripMs).toFixed(3)} ms`, `bare WebKitGTK ${median(base.roundTripMs).toFixed(3)} ms`, '-')
  summary('host', 'cold start to root mounted', `${median(kavri.coldStartMs).toFixed(0)} ms`, `bare WebKitGTK ${median(base.coldStartMs).toFixed(0)} ms`, '-')
}, 600_000)
