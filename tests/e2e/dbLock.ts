// Holding kavri.db's write lock from a second connection (the sqlite3 shell),
// so that the program's writes wait: its connection waits up to 5 s for a lock.
// What the user does meanwhile happens while a write is under way.
import { spawn } from 'node:child_process'
import { join } from 'node:path'
import type { Profile } from './harness'

/** Takes the write lock of the profile's database; call the returned function to let it go. */
export async function holdWriteLock(profile: Profile): Promise<() => Promise<void>> {
  const shell = spawn('sqlite3', [join(profile.configDir, 'kavri.db')], { stdio: ['pipe', 'pipe', 'inherit'] })
  await new Promise<void>((resolve, reject) => {
    let out = ''
    shell.stdout!.on('data', (d) => {
      out += d
      if (out.includes('locked')) resolve()
    })
    shell.once('exit', (code) => reject(new Error(`sqlite3 ended with ${code} before taking the lock`)))
    shell.stdin!.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n")
  })
  return async () => {
    const ended = new Promise((r) => shell.once('exit', r))
    shell.stdin!.end('COMMIT;\n')
    await ended
  }
}
