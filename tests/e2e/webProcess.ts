// The program's web processes, as the system shows them: which there are, and
// which renderer draws the page.
import { readdirSync, readFileSync } from 'node:fs'

/** The web processes under a process (the page has one), by process id. */
export function webProcesses(rootPid: number): number[] {
  const children = new Map<number, number[]>()
  const names = new Map<number, string>()
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      const close = stat.lastIndexOf(')')
      const ppid = Number(stat.slice(close + 2).split(' ')[1])
      names.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close))
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)])
    } catch {
      // the process ended meanwhile
    }
  }
  const found: number[] = []
  const walk = (pid: number) => {
    for (const c of children.get(pid) ?? []) {
      if (names.get(c)?.startsWith('WebKitWebProces')) found.push(c)
      walk(c)
    }
  }
  walk(rootPid)
  return found
}

/**
 * Whether the page is drawn by WebKit's accelerated renderer (composited
 * layers, drawn with GL): its web process then runs compositor threads. Null
 * when no web process is found.
 */
export function acceleratedRendering(rootPid: number): boolean | null {
  const pids = webProcesses(rootPid)
  if (pids.length === 0) return null
  return pids.some((pid) => {
    try {
      return readdirSync(`/proc/${pid}/task`).some((t) => {
        try {
          return readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').includes('Compositor')
        } catch {
          return false
        }
      })
    } catch {
      return false
    }
  })
}
