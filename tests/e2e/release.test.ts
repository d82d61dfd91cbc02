// The release program as users get it (build/release/kavri, built by `make test` beside the
// test build): WebDriver automation and the test build's environment hooks are compiled out
// of it. Each check is made on the test build too, where the hook is there, so that it shows
// what it claims to.
import { type ChildProcess, execFileSync, spawn } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import { createServer, type Server, type Socket } from 'node:net'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { bridgePortTaken, bridgeReady } from './appHelpers'
import { eventually, fetchWithin, freePort, freshProfile, programPath, repoRoot } from './harness'
import { type Fixture, makeFixture, release, startUpdateService, type UpdateService } from './updateHelpers'

const releasePath = join(repoRoot, 'build/release/kavri')
const HOOKS = ['KAVRI_TEST_DIALOG_ANSWERS', 'KAVRI_TEST_UPDATE_ENDPOINT', 'KAVRI_TEST_UPDATE_PUBKEY']
// What a build must call to let WebDriver drive it, or to open the web inspector.
const AUTOMATION_CALLS = [
  'webkit_web_context_set_automation_allowed',
  'webkit_automation_session_set_application_info',
  'webkit_settings_set_enable_developer_extras',
]

/** The WebKitGTK functions a program file calls. */
const importedFunctions = (file: string) =>
  execFileSync('nm', ['--dynamic', '--undefined-only', '--format=just-symbols', file]).toString().split('\n')

/** The origin of the update service compiled into the program. */
function compiledUpdateHost(): string {
  const origins = readFileSync(join(repoRoot, 'frontend/config/origins.h'), 'utf8')
  return new URL(/kMakerOrigin = "([^"]+)"/.exec(origins)![1]).host
}

/** A proxy on loopback that records the targets it is asked to tunnel to, and refuses every one. */
async function recordingProxy(): Promise<{ url: string; targets: string[]; close: () => Promise<void> }> {
  const targets: string[] = []
  const sockets = new Set<Socket>()
  const server: Server = createServer((socket) => {
    sockets.add(socket)
    socket.on('close', () => sockets.delete(socket))
    socket.once('data', (head) => {
      const m = /^CONNECT (\S+) HTTP/.exec(head.toString('latin1'))
      if (m) targets.push(m[1])
      socket.end('HTTP/1.1 403 Forbidden\r\ncontent-length: 0\r\n\r\n')
    })
  })
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r))
  const { port } = server.address() as { port: number }
  return {
    url: `http://127.0.0.1:${port}`,
    targets,
    close: () =>
      new Promise<void>((r) => {
        for (const s of sockets) s.destroy()
        server.close(() => r())
      }),
  }
}

/** Waits until the program's bridge has let go of its port, which the files that follow need. */
const bridgeFree = () => eventually(async () => !(await bridgePortTaken()), 10_000, 'port 11420 to be free')

describe('release program', () => {
  beforeAll(() => {
    if (!existsSync(releasePath)) throw new Error(`${releasePath} is missing: \`make build\` builds it (\`make test\` does)`)
  })

  it('holds none of the test hooks, which the test build holds', () => {
    const releaseBytes = readFileSync(releasePath)
    const testBytes = readFileSync(programPath)
    for (const hook of HOOKS) {
      expect(testBytes.includes(hook), `${hook} in the test build`).toBe(true)
      expect(releaseBytes.includes(hook), `${hook} in the release program`).toBe(false)
    }
    const releaseCalls = importedFunctions(releasePath)
    const testCalls = importedFunctions(programPath)
    for (const call of AUTOMATION_CALLS) {
      expect(testCalls, 'the test build').toContain(call)
      expect(releaseCalls, 'the release program').not.toContain(call)
    }
  })

  /**
   * Asks a fresh WebKitWebDriver for a session of the program started with --automation
   * and waits until the program runs its setup step (its bridge answers). `then` gets
   * the session's answer (or "no session" once the request is aborted), the time the
   * program was ready, the driver's port and the program's process id; everything
   * started ends afterwards.
   */
  async function askForSession(
    binary: string,
    then: (session: Promise<string>, ready: number, port: number, program: number) => Promise<void>,
  ): Promise<void> {
    const port = await freePort()
    const driver: ChildProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env: { ...process.env, ...freshProfile().env },
      stdio: 'ignore',
    })
    let program: number | null = null
    const asked = new AbortController()
    try {
      await eventually(
        () => fetch(`http://127.0.0.1:${port}/status`, { signal: AbortSignal.timeout(2_000) }).then((r) => r.ok, () => false),
        15_000,
        'WebKitWebDriver',
      )
      const session = fetch(`http://127.0.0.1:${port}/session`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({
          capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
        }),
        signal: asked.signal,
      }).then(
        async (r) => `answered ${r.status}: ${await r.text()}`,
        () => 'no session',
      )
      program = await eventually(() => {
        try {
          return Number(execFileSync('pgrep', ['-P', String(driver.pid)]).toString().trim().split('\n')[0]) || null
        } catch {
          return null
        }
      }, 15_000, 'the program to start')
      await bridgeReady()
      await then(session, Date.now(), port, program)
    } finally {
      asked.abort()
      if (program !== null) {
        try {
          process.kill(program, 'SIGKILL')
        } catch {
          // already gone
        }
      }
      driver.kill('SIGKILL')
      await bridgeFree()
    }
  }

  it('gives WebDriver no session, though started with --automation', async () => {
    // The test build, started the same way on this machine as it is loaded now, has its
    // session this long after its bridge answers.
    let testBuildMs = 0
    await askForSession(programPath, async (session, ready) => {
      expect(await session).toMatch(/^answered 200: /)
      testBuildMs = Date.now() - ready
    })
    await askForSession(releasePath, async (session, ready, port, program) => {
      // The release program is up and running its setup step, yet WebDriver still has no
      // session after ten times as long as the test build took (at least 3 s): a session
      // that came only later than that would not be one a slow machine made late.
      const window = Math.max(3_000, 10 * testBuildMs)
      const waited = await Promise.race([session, new Promise((r) => setTimeout(() => r('still waiting'), ready + window - Date.now()))])
      expect(waited).toBe('still waiting')
      // Nor does WebDriver hold one it has not answered with yet: it says so while one exists.
      const status = await fetchWithin(`http://127.0.0.1:${port}/status`, "WebKitWebDriver's status").then((r) => r.json())
      expect(status.value).toEqual({ ready: true, message: 'No sessions' })
      expect(readFileSync(`/proc/${program}/cmdline`, 'utf8').split('\0')).toContain('--automation')
    })
  })

  describe('with the update hooks set in its environment', () => {
    let fx: Fixture
    let service: UpdateService
    let proxy: Awaited<ReturnType<typeof recordingProxy>>

    beforeAll(async () => {
      fx = makeFixture()
      service = await startUpdateService(fx.tls)
      service.answer = release('9.9.9', `${service.origin}/pkg`, 'x')
      proxy = await recordingProxy()
    })
    afterAll(async () => {
      await service?.close()
      await proxy?.close()
    })

    // The dialog-answers hook is left out: no dialog opens here, so its being set would
    // show nothing; the first test shows the release program does not hold it.
    it('asks its own update service, not the one the environment names', async () => {
      const profile = freshProfile()
      const program = spawn(releasePath, [], {
        env: {
          ...process.env,
          ...profile.env,
          // Every request to an address off this machine goes to the proxy, which refuses it.
          https_proxy: proxy.url,
          HTTPS_PROXY: proxy.url,
          KAVRI_TEST_UPDATE_ENDPOINT: service.endpoint,
          KAVRI_TEST_UPDATE_PUBKEY: fx.keyA.pubkeyBase64,
          SSL_CERT_FILE: fx.tls.caFile,
        },
        stdio: 'ignore',
      })
      try {
        // The start-up update check goes to the compiled-in service, through the proxy; only
        // after it is under way is the absence of a request at the test service telling.
        await eventually(() => proxy.targets.length > 0, 60_000, 'the update check at start-up')
        expect(proxy.targets).toContain(`${compiledUpdateHost()}:443`)
        expect(service.requests).toEqual([])
      } finally {
        program.kill('SIGKILL')
        await new Promise((r) => (program.exitCode !== null || program.signalCode !== null ? r(null) : program.once('exit', r)))
        await bridgeFree()
      }
    })
  })
})
