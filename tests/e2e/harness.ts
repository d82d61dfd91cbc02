// Drives the real program through WebKitWebDriver. Each launch gets a fresh profile
// (HOME and XDG directories) unless one is passed in, so tests never share state.
//
//   const app = await launch()
//   await app.invoke('get_platform')
//   await app.close()

import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdtempSync, mkdirSync, readFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'

export const repoRoot = resolve(__dirname, '../..')
export const programPath = process.env.KAVRI_BIN ?? join(repoRoot, 'build/test/kavri')
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'

export interface Profile {
  dir: string
  env: Record<string, string>
  /** kavri.db and other per-user configuration files live here. */
  configDir: string
}

/** A fresh per-user profile in a temporary directory. */
export function freshProfile(): Profile {
  const dir = mkdtempSync(join(tmpdir(), 'kavri-profile-'))
  const home = join(dir, 'home')
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
  }
  for (const d of Object.values(env)) mkdirSync(d, { recursive: true })
  return { dir, env, configDir: join(env.XDG_CONFIG_HOME, 'com.kavri.app') }
}

/** A port on 127.0.0.1 that nothing listens on just now. */
export async function freePort(): Promise<number> {
  return new Promise((res, rej) => {
    const srv = createServer()
    srv.once('error', rej)
    srv.listen(0, '127.0.0.1', () => {
      const port = (srv.address() as { port: number }).port
      srv.close(() => res(port))
    })
  })
}

export class WebDriverError extends Error {}

/** True when the process has ended but is not yet reaped by its parent. */
function isZombie(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) === 'Z'
  } catch {
    return true
  }
}

/** The process and every process under it (the web view's helpers), by their ids. */
function processTree(root: number): number[] {
  const all = [root]
  for (let i = 0; i < all.length; i++) {
    try {
      for (const line of execFileSync('pgrep', ['-P', String(all[i])]).toString().split('\n')) if (line.trim()) all.push(Number(line))
    } catch {
      // no children
    }
  }
  return all
}

/** Waits until none of the processes runs any more, at most `ms`; the ids of those still running. */
async function untilEnded(pids: number[], ms: number): Promise<number[]> {
  const until = Date.now() + ms
  const running = () => pids.filter((p) => existsSync(`/proc/${p}`) && !isZombie(p))
  while (running().length > 0 && Date.now() < until) await new Promise((r) => setTimeout(r, 25))
  return running()
}

export interface LaunchOptions {
  profile?: Profile
  /** Extra environment for the program (the driver passes its own environment on); an undefined value removes a variable. */
  env?: Record<string, string | undefined>
  /** Another program to drive (benchmarks only); it must accept --automation. */
  binary?: string
}

export class App {
  /** Everything the driver and the program wrote to standard output and error. */
  output = ''

  constructor(
    readonly driver: ChildProcess,
    readonly base: string,
    readonly session: string,
    readonly profile: Profile,
  ) {}

  async request<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    const res = await fetch(`${this.base}/session/${this.session}${path}`, {
      method,
      headers: body === undefined ? undefined : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = (await res.json()) as { value: T & { error?: string; message?: string } }
    if (!res.ok) throw new WebDriverError(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`)
    return json.value
  }

  /** Runs a function body in the page and returns its (JSON) result; awaits a returned promise. */
  execute<T = unknown>(body: string, ...args: unknown[]): Promise<T> {
    return this.request<T>('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve().then(async () => { ${body} }).then(
          (v) => done({ ok: true, v: v === undefined ? null : v }),
          (e) => done({ ok: false, v: e instanceof Error ? e.message : e }))`,
      args,
    }).then((r) => {
      const out = r as { ok: boolean; v: T }
      if (!out.ok) throw Object.assign(new Error(`page threw: ${JSON.stringify(out.v)}`), { value: out.v })
      return out.v
    })
  }

  /** Calls a command through the page's channel: resolves with its answer or throws with `.value` set to the rejection. */
  invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.execute<T>('return await window.__KAVRI_IPC__.invoke(arguments[0], arguments[1])', command, args)
  }

  /** Calls a command and returns its rejection value; fails if the call resolves. */
  async rejection(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    try {
      const v = await this.invoke(command, args)
      throw new Error(`${command} resolved with ${JSON.stringify(v)}; expected a rejection`)
    } catch (e) {
      if ((e as { value?: unknown }).value === undefined) throw e
      return (e as { value: unknown }).value
    }
  }

  title(): Promise<string> {
    return this.request<string>('GET', '/title')
  }

  windowRect(): Promise<{ x: number; y: number; width: number; height: number }> {
    return this.request('GET', '/window/rect')
  }

  /** Waits until a CSS selector matches; returns the element id. */
  async waitFor(selector: string, timeoutMs = 15_000): Promise<string> {
    const until = Date.now() + timeoutMs
    for (;;) {
      try {
        const el = await this.request<Record<string, string>>('POST', '/element', {
          using: 'css selector',
          value: selector,
        })
        return el[ELEMENT]
      } catch (e) {
        if (Date.now() > until) throw e
        await new Promise((r) => setTimeout(r, 100))
      }
    }
  }

  async screenshot(): Promise<Buffer> {
    return Buffer.from(await this.request<string>('GET', '/screenshot'), 'base64')
  }

  /** The program's process id (the driver's child), or null when it is not running. */
  programPid(): number | null {
    try {
      const out = execFileSync('pgrep', ['-P', String(this.driver.pid)]).toString().trim().split('\n')
      return out[0] ? Number(out[0]) : null
    } catch {
      return null
    }
  }

  /**
   * Ends the session (closes the window), waits for the program to end — so the next
   * launch finds its ports free — and for the web view's helper processes, which can
   * go on writing into the profile for a while after the program, longer on a busy
   * machine; then ends the driver.
   */
  async close(): Promise<void> {
    const pid = this.programPid()
    const helpers = pid === null ? [] : processTree(pid).slice(1)
    try {
      await fetch(`${this.base}/session/${this.session}`, { method: 'DELETE' })
    } catch {
      // the driver may already be gone
    }
    if (pid !== null) {
      const until = Date.now() + 5_000
      while (existsSync(`/proc/${pid}`) && !isZombie(pid) && Date.now() < until) await new Promise((r) => setTimeout(r, 25))
      try {
        process.kill(pid, 'SIGKILL')
      } catch {
        // already gone
      }
    }
    // A helper ends once the program it served is gone; one that has not after 10 s is ended.
    for (const helper of await untilEnded(helpers, 10_000)) {
      try {
        process.kill(helper, 'SIGKILL')
      } catch {
        // already gone
      }
    }
    await untilEnded(helpers, 5_000)
    this.driver.kill('SIGTERM')
    await new Promise((r) => (this.driver.exitCode !== null ? r(null) : this.driver.once('exit', r)))
  }
}

/** The longest a start of the program under the driver may take; a start takes a second or two. */
const SESSION_START_MS = 45_000

/** Starts the program for WebDriver with a fresh (or the given) profile and waits for the start page. */
export async function launch(options: LaunchOptions = {}): Promise<App> {
  const profile = options.profile ?? freshProfile()
  const port = await freePort()
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, ...profile.env, ...options.env },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let output = ''
  driver.stdout!.on('data', (d) => (output += d))
  driver.stderr!.on('data', (d) => (output += d))
  const base = `http://127.0.0.1:${port}`

  const until = Date.now() + 15_000
  for (;;) {
    try {
      // A driver that takes the connection and never answers counts as not started.
      const r = await fetch(`${base}/status`, { signal: AbortSignal.timeout(2_000) })
      if (r.ok) break
    } catch {
      // not listening yet
    }
    if (Date.now() > until || driver.exitCode !== null) {
      driver.kill()
      throw new Error(`WebKitWebDriver did not start:\n${output}`)
    }
    await new Promise((r) => setTimeout(r, 50))
  }

  // The driver waits for the program without end: one that dies before it
  // connects (no display, a crash at start) would hold the run until CI stops it.
  const res = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: options.binary ?? programPath, args: ['--automation'] } },
      },
    }),
    signal: AbortSignal.timeout(SESSION_START_MS),
  }).catch((e: unknown) => {
    driver.kill()
    throw new Error(`the program did not start within ${SESSION_START_MS / 1000} s (${String(e)}):\n${output}`)
  })
  const json = (await res.json()) as { value: { sessionId?: string; message?: string } }
  if (!res.ok || !json.value.sessionId) {
    driver.kill()
    throw new Error(`cannot start a session: ${json.value.message}\n${output}`)
  }
  const app = new App(driver, base, json.value.sessionId, profile)
  Object.defineProperty(app, 'output', { get: () => output })
  try {
    await app.waitFor('#app')
  } catch (e) {
    // A program that never shows its page must not stay behind holding its ports and window.
    await app.close()
    throw e
  }
  return app
}

/** Polls fn until it returns a truthy value. */
/** How long a test waits for a local server to answer one request before it fails. */
export const ANSWER_MS = 10_000

/**
 * Asks over HTTP with a deadline (the whole exchange, body included): a server that
 * takes the connection and never answers fails the test within seconds, saying what
 * it waited for, instead of holding it until the test's own limit.
 */
export async function fetchWithin(url: string, what: string, init: RequestInit = {}, ms = ANSWER_MS): Promise<Response> {
  try {
    return await fetch(url, { ...init, signal: AbortSignal.timeout(ms) })
  } catch (e) {
    if (e instanceof DOMException && e.name === 'TimeoutError') throw new Error(`waited ${ms / 1000} s for ${what} (${init.method ?? 'GET'} ${url})`)
    throw e
  }
}

export async function eventually<T>(fn: () => Promise<T> | T, timeoutMs = 10_000, what = 'condition'): Promise<NonNullable<T>> {
  const until = Date.now() + timeoutMs
  for (;;) {
    const v = await fn()
    if (v) return v as NonNullable<T>
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

/**
 * Stores a settings record (when given) and starts the page again on it, as a
 * restart would; resolves once the new page has started. The old page carries a
 * mark the new one lacks, so its started root is never taken for the new one's;
 * a look at the page while it unloads (the driver reports the lost frame) is
 * asked again.
 */
export async function restartPage(app: App, settings?: Record<string, unknown>): Promise<void> {
  await app.execute(
    // The reload waits for the script to have answered, or the driver loses the answer with the page.
    `if (arguments[0]) localStorage.setItem('kavri_settings', JSON.stringify(arguments[0]))
     window.__beforeReload = true
     setTimeout(() => location.reload(), 0)`,
    settings ?? null,
  )
  await eventually(
    () =>
      app
        .execute<boolean>("return window.__beforeReload === undefined && !!document.querySelector('[data-started=\"true\"]')")
        .catch((e: unknown) => {
          if (/no such frame|unload|no such window/i.test(String(e))) return false
          throw e
        }),
    60_000,
    'the page started again',
  )
}

/** The page's database, as it opens it at start-up. */
const PAGE_DB = 'sqlite:kavri.db'

// Queries from a test go to the database the page opened at start-up. A test
// never loads it itself: a second load rolls back a transaction the page may
// have under way (the facility takes it for one a reloaded page left behind).

/** Rows of a query on the program's own database, once the page has opened it. */
export async function dbSelect<T = Record<string, unknown>>(app: App, query: string, values: unknown[] = []): Promise<T[]> {
  await app.waitFor('[data-started="true"]')
  return app.invoke<T[]>('plugin:sql|select', { db: PAGE_DB, query, values })
}

/** Runs one statement on the program's own database, once the page has opened it. */
export async function dbExecute(app: App, query: string, values: unknown[] = []): Promise<void> {
  await app.waitFor('[data-started="true"]')
  await app.invoke('plugin:sql|execute', { db: PAGE_DB, query, values })
}
