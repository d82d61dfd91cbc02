// Head mode ends when its atom leaves the map on screen: opening another
// session, or deleting the head's session from the sessions panel, shows the
// next session's atoms instead of an empty field.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch } from './harness'
import { exists, openHistoryPanel, saveScreenshot, storeValue } from './appHelpers'
import { click, openPopup, popupAction } from './cardHelpers'
import { guideAtomId, renderedIds } from './mapHelpers'

const WELCOME = 'guide-welcome'
const CHILD5 = guideAtomId(1, 5)
const LEAF9 = guideAtomId(1, 9)

describe('head mode and the sessions', () => {
  let app: App
  beforeAll(async () => {
    app = await launch()
    await app.waitFor('[data-started="true"]', 30_000)
    await eventually(async () => (await renderedIds(app)).length === 10, 15_000, 'the welcome cards')
  })
  afterAll(async () => {
    await app?.close()
  })

  async function enterHeadMode(): Promise<void> {
    await openPopup(app, CHILD5)
    await popupAction(app, CHILD5, 'head')
    await eventually(async () => (await renderedIds(app)).sort().join() === [CHILD5, LEAF9].sort().join(), 10_000, 'the head branch')
  }
  const sessionAtomIds = (id: string) =>
    app.invoke<{ id: string }[]>('plugin:sql|select', { db: 'sqlite:kavri.db', query: 'SELECT id FROM atoms WHERE session_id = $1', values: [id] })
  /** Waits until the canvas shows atoms of the session, and only those. */
  async function showsSession(id: string): Promise<string[]> {
    const ids = new Set((await sessionAtomIds(id)).map((r) => r.id))
    expect(ids.size).toBeGreaterThan(0)
    return eventually(async () => {
      const shown = await renderedIds(app)
      return shown.length > 0 && shown.every((s) => ids.has(s)) ? shown : null
    }, 10_000, `the cards of ${id}`)
  }
  const panelClosed = () => eventually(async () => !(await exists(app, '.history-panel')), 10_000, 'the panel to close')
  const pointers = () => storeValue<(string | null)[]>(app, 'atoms', '[s.headAtomId, s.activeAtomId, s.expandedAtomId]')
  const otherSession = async () => {
    const list = await storeValue<string[]>(app, 'sessions', 's.sortedSessions.map((x) => x.id)')
    return list.find((id) => id !== WELCOME)!
  }

  it('opening another session ends head mode there, and the head session opens whole again', async () => {
    await enterHeadMode()
    const other = await otherSession()
    await openHistoryPanel(app)
    await click(app, `[data-session-id="${other}"]`)
    await showsSession(other)
    expect(await pointers()).toEqual([null, null, null])
    expect(await exists(app, '[data-testid="head-bar"]')).toBe(false)
    expect(await exists(app, '[data-testid="canvas-empty"]')).toBe(false)

    // Opening a session closes the panel; back in the head's session, the whole map shows.
    await panelClosed()
    await openHistoryPanel(app)
    await click(app, `[data-session-id="${WELCOME}"]`)
    await panelClosed()
    expect((await showsSession(WELCOME)).length).toBeGreaterThan(2)
    expect(await pointers()).toEqual([null, null, null])
  })

  it('deleting the head session from the panel ends head mode; the next session opened shows its atoms', async () => {
    await enterHeadMode()
    const other = await otherSession()
    await openHistoryPanel(app)
    await click(app, `[data-session-id="${WELCOME}"] [aria-label="Delete session"]`)
    await eventually(async () => !(await exists(app, `[data-session-id="${WELCOME}"]`)), 10_000, 'the session to go')
    expect(await pointers()).toEqual([null, null, null])
    await click(app, `[data-session-id="${other}"]`)
    await showsSession(other)
    expect(await exists(app, '[data-testid="canvas-empty"]')).toBe(false)
    await saveScreenshot(app, 'head-mode-after-delete')
  })
})
