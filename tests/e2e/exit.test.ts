// The program on its own (no WebDriver): closing the window ends the process with 0.
import { execFileSync, spawn } from 'node:child_process'
import { join } from 'node:path'
import { expect, it } from 'vitest'
import { freshProfile, programPath, repoRoot } from './harness'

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
