// Node-side parts shared by the benchmarks that drive the real program: frame
// statistics, how busy the machine is, the web process's memory, and the
// summary lines that scripts/run-bench.sh gathers into one table at the end.
import { readFileSync } from 'node:fs'
import { cpus, loadavg } from 'node:os'
import { webProcesses } from '../tests/e2e/webProcess'

/** WebKitGTK's switch between its two renderers ("1": without the accelerated one, "0": with it). */
export const RENDERER_VARIABLE = 'WEBKIT_DISABLE_DMABUF_RENDERER'
/**
 * The environment of the program as `make run` starts it: the test desktop sets
 * the renderer variable, a user's does not (the program and WebKit choose).
 */
export const AS_USERS_RUN_IT: Record<string, string | undefined> = { [RENDERER_VARIABLE]: undefined }

export interface FrameStats {
  median: number
  p95: number
  worst: number
  frames: number
}

/** Median, 95th percentile and worst of frame times (null without frames). */
export function frameStats(xs: readonly number[]): FrameStats | null {
  if (xs.length === 0) return null
  const s = [...xs].sort((a, b) => a - b)
  const at = (q: number) => s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)]
  return { median: at(0.5), p95: at(0.95), worst: s[s.length - 1], frames: s.length }
}

export function formatStats(xs: readonly number[]): string {
  const f = frameStats(xs)
  if (!f) return 'no frames'
  return `median ${f.median.toFixed(1)} ms, p95 ${f.p95.toFixed(1)} ms, worst ${f.worst.toFixed(1)} ms (${f.frames} frames)`
}

export const median = (xs: readonly number[]): number => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

/** How busy the machine is: frame times depend on what else it runs. */
export function loadLine(): string {
  return `load average ${loadavg()
    .map((l) => l.toFixed(1))
    .join(' ')} on ${cpus().length} cores`
}

/**
 * A memory figure (KiB) of the web processes under a process: "VmRSS" the
 * resident memory now, "VmHWM" its peak over the process's life. The largest
 * over the web processes found (the page has one).
 */
export function webProcessMemoryKiB(rootPid: number, field: 'VmRSS' | 'VmHWM'): number | null {
  let found: number | null = null
  const pattern = new RegExp(`^${field}:\\s+(\\d+) kB$`, 'm')
  for (const pid of webProcesses(rootPid)) {
    try {
      const m = pattern.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))
      if (m) found = Math.max(found ?? 0, Number(m[1]))
    } catch {
      // ended meanwhile
    }
  }
  return found
}

/**
 * One headline figure for the table `make bench` prints at the end: the
 * script, what was measured, its value, the reference it is read against and
 * the goal. Fields are plain text without "|".
 */
export function summary(script: string, figure: string, value: string, reference: string, goal: string): void {
  console.log(`[summary] ${[script, figure, value, reference, goal].map((f) => f.replace(/\|/g, '/')).join(' | ')}`)
}

export const ms = (n: number | null | undefined): string => (n === null || n === undefined || !Number.isFinite(n) ? 'n/a' : `${n.toFixed(0)} ms`)
