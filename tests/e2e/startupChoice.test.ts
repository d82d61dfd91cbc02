// A session the user makes while start-up is still reading and writing the
// database stays the open one: start-up then opens no session of its own.
import { afterAll, describe, expect, it } from 'vitest'
import { type App, dbSelect, eventually, freshProfile, launch } from './harness'
import { click, storeValue } from './appHelpers'
import { holdWriteLock } from './dbLock'

describe('a choice made during start-up', () => {
  let app: App | undefined
  afterAll(async () => {
    await app?.close()
  })

  it('"New session" pressed while the guides are being written stays the open session', async () => {
    const profile = freshProfile()
    const first = await launch({ profile })
    await first.waitFor('[data-started="true"]', 30_000)
    // The next start writes the guides again, and waits for the lock to do so.
    await first.invoke('plugin:sql|execute', { db: 'sqlite:kavri.db', query: "DELETE FROM app_meta WHERE key = 'guide_version'", values: [] })
    await first.close()

    const release = await holdWriteLock(profile)
    try {
      app = await launch({ profile })
      await app.waitFor('[data-mounted="true"]', 30_000)
      await click(app, '[aria-label="New session"]')
      expect(await app.execute('return document.querySelector(\'[data-started="true"]\') !== null')).toBe(false)
    } finally {
      await release()
    }
    await app.waitFor('[data-started="true"]', 30_000)
    const made = await storeValue<{ id: string; title: string } | null>(app, 'sessions', 's.activeSession')
    expect(made?.title).toBe('New session')
    // The guides were written and are listed, but none of them was opened.
    const listed = await storeValue<string[]>(app, 'sessions', 's.sortedSessions.map((x) => x.id)')
    expect(listed).toContain(made!.id)
    expect(listed).toContain('guide-welcome')
    expect(await storeValue<number>(app, 'atoms', 's.atoms.length')).toBe(0)
    await eventually(async () => (await dbSelect(app!, 'SELECT id FROM sessions WHERE id = $1', [made!.id])).length === 1, 10_000, 'the new session stored')
    expect(await app.execute('return document.querySelector(".canvas-card") === null')).toBe(true)
  })
})
