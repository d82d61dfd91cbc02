// Closing the window: the program on its own (no WebDriver) ends with 0, and the
// writes the page has queued are stored first.
import { execFileSync, spawn } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { expect, it } from 'vitest'
import { dbRows } from './appHelpers'
import { type App, freshProfile, launch, programPath, repoRoot } from './harness'

const closeWindow = join(repoRoot, 'build/test/tests/tools/close_window')

it('exits with code 0 when its window is closed', async () => {
  const profile = freshProfile()
  const program = spawn(programPath, [], { env: { ...process.env, ...profile.env }, stdio: 'ignore' })
  const exited = new Promise<number | null>((resolve) => program.once('exit', (code) => resolve(code)))
  try {
    execFileSync(closeWindow, ['Kavri', '20'])
    expect(await exited).toBe(0)
  } finally {
    program.kill('SIGKILL')
  }
})

// Writes the page has queued when the window is asked to close: a map of single-atom
// writes, each waiting for the one before it, started just before the close.
const QUEUE_WRITES = `
  const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia
  const sessions = pinia._s.get('sessions')
  const atoms = pinia._s.get('atoms')
  const session = sessions.createSession('Closing', { origin: 'internal', parserMode: 'manual' })
  for (let i = 0; i < arguments[0]; i++) {
    const atom = { id: 'closing-' + i, title: 'Atom ' + i, body: '', parent_id: null, session_id: session.id,
      timestamp: i, noise: false, depth: 0, raw_content: '', children_parsed: false, x: i * 10, y: 0,
      cluster: false, relevant: false }
    atoms.addAtoms([atom])
    void atoms.saveAddedAtoms([atom], session.id)
  }
  return session.id`

/** A process that has ended but is not yet reaped by its parent. */
const isZombie = (pid: number) => {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.startsWith('Z') ?? false
  } catch {
    return true
  }
}

it('stores the writes the page has queued before the window closes', async () => {
  const count = 300
  const app = await launch()
  let reopened: App | null = null
  try {
    await app.waitFor('[data-started="true"]', 30_000)
    const pid = app.programPid()
    const sessionId = await app.execute<string>(QUEUE_WRITES, count)
    execFileSync(closeWindow, ['Kavri', '20'])
    const until = Date.now() + 20_000
    while (pid !== null && existsSync(`/proc/${pid}`) && !isZombie(pid) && Date.now() < until) await new Promise((r) => setTimeout(r, 25))
    await app.close()
    reopened = await launch({ profile: app.profile })
    await reopened.waitFor('[data-started="true"]', 30_000)
    const rows = await dbRows<{ n: number }>(reopened, 'SELECT count(*) AS n FROM atoms WHERE session_id = $1', [sessionId])
    expect(rows[0].n).toBe(count)
  } finally {
    await reopened?.close()
  }
})
