// The atoms store in the real window against the host's own SQLite: a map built
// through the store's operations (inserts, edits, drag, fan, colour, relevant,
// deletions, copy and paste, undo) reads back the same after a restart.
import { rmSync } from 'node:fs'
import { afterAll, describe, expect, it } from 'vitest'
import { freshProfile, launch, type App } from './harness'
import { pageBundle } from './pageBundle'

interface Place {
  x: number
  y: number
}
interface MapRow {
  title: string
  parent: string | null
  depth: number
  place: Place | null
  color: string | null
  cluster: boolean
  relevant: boolean
}

const script = () => pageBundle('tests/e2e/atomsInPage.ts', 'kavriAtomsTest')

describe('atoms store in the real window', () => {
  const profile = freshProfile()
  // The web view's helper processes can still write into the profile for a moment after the program ends.
  afterAll(() => rmSync(profile.dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }))

  async function withApp<T>(work: (app: App) => Promise<T>): Promise<T> {
    const app = await launch({ profile })
    try {
      await app.waitFor('[data-started="true"]')
      await app.execute(await script())
      return await work(app)
    } finally {
      await app.close()
    }
  }

  it('a map built and changed through the store reads back the same after a restart', async () => {
    const built = await withApp((app) =>
      app.execute<{ sessionId: string; state: MapRow[]; steps: number }>('return await window.__kavriAtomsTest.buildMap()'),
    )
    const byTitle = (title: string) => built.state.filter((r) => r.title === title)
    // Keep-chain deletion gave A1 back to A; the paste made a second A (with its A1) as a new root.
    expect(byTitle('A').map((r) => r.parent)).toEqual(['Mid', null])
    expect(byTitle('A1').map((r) => [r.parent, r.depth])).toEqual([
      ['A', 3],
      ['A', 1],
    ])
    expect(byTitle('Above')).toEqual([])
    expect(byTitle('B')).toEqual([expect.objectContaining({ parent: 'Mid', depth: 2, color: '#3b82f6', relevant: true })])
    expect(byTitle('Root')).toEqual([expect.objectContaining({ parent: null, cluster: true })])
    expect(byTitle('A')[1].place).toEqual({ x: 900, y: 40 })
    expect(built.state.every((r) => r.place !== null)).toBe(true)

    const reloaded = await withApp((app) =>
      app.execute<MapRow[]>('return await window.__kavriAtomsTest.loadMap(arguments[0])', built.sessionId),
    )
    expect(reloaded).toEqual(built.state)
  })
})
