// A dialog closes by a click on its overlay only when the press and the release
// were both on the overlay: selecting text inside a dialog and letting go over
// the overlay keeps it open. Real WebDriver pointer input in the real window.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch } from './harness'
import { click, KEY, openHistoryPanel, press, saveScreenshot } from './appHelpers'
import { click as clickAt, dragBy, emptyPoint, guideAtomId, renderedIds } from './mapHelpers'

interface Dialog {
  name: string
  open: (app: App) => Promise<void>
  overlay: string
  box: string
  /** Called after the dialog has closed, to leave the window as it found it. */
  after?: (app: App) => Promise<void>
}

const DIALOGS: Dialog[] = [
  { name: 'help', open: (app) => press(app, KEY.F1), overlay: '.help-overlay', box: '.help-modal' },
  { name: 'settings', open: (app) => click(app, '[aria-label="Settings"]'), overlay: '.settings-overlay', box: '.settings-modal' },
  {
    name: 'analysis',
    open: (app) => click(app, '[data-action="analyze"]'),
    overlay: '.session-modal__overlay:has(.session-modal--analyze)',
    box: '.session-modal--analyze',
  },
  {
    name: 'export',
    open: (app) => click(app, '[data-action="export"]'),
    overlay: '.session-modal__overlay:has(.session-modal--export)',
    box: '.session-modal--export',
  },
  { name: 'input', open: (app) => click(app, '.input-bar__trigger'), overlay: '.input-bar__overlay', box: '.input-bar__popup' },
  {
    name: 'session details',
    open: async (app) => {
      await openHistoryPanel(app)
      await click(app, '[data-session-id="guide-welcome"] button[aria-label="Session info"]')
    },
    overlay: '.history-panel__meta-overlay',
    box: '.history-panel__meta-popup',
    after: async (app) => {
      await eventually(() => app.execute<boolean>("return !document.querySelector('.history-panel__meta-overlay')"), 10_000, 'the details to go')
      // A press outside the panel closes it.
      const p = await emptyPoint(app)
      await clickAt(app, p.x, p.y)
      await eventually(() => app.execute<boolean>("return !document.querySelector('.history-panel')"), 10_000, 'the panel to close')
    },
  },
]

/** Whether the element is in the page and drawn. */
const shown = (app: App, selector: string) =>
  app.execute<boolean>(
    `const e = document.querySelector(arguments[0])
     if (!e) return false
     const r = e.getBoundingClientRect()
     return r.width > 0 && r.height > 0 && getComputedStyle(e).display !== 'none'`,
    selector,
  )

/** A point inside the dialog box, and a point of the overlay outside it that hits the overlay itself. */
const points = (app: App, d: Dialog) =>
  app.execute<{ inside: { x: number; y: number }; outside: { x: number; y: number } } | null>(
    `const overlay = document.querySelector(arguments[0])
     const box = document.querySelector(arguments[1])
     const o = overlay.getBoundingClientRect(), b = box.getBoundingClientRect()
     const inside = { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + 12) }
     for (const [fx, fy] of [[0.5, 0.97], [0.03, 0.5], [0.97, 0.5], [0.5, 0.03], [0.03, 0.97]]) {
       const p = { x: Math.round(o.left + o.width * fx), y: Math.round(o.top + o.height * fy) }
       if (document.elementFromPoint(p.x, p.y) === overlay) return { inside, outside: p }
     }
     return null`,
    d.overlay,
    d.box,
  )

describe('dialog overlays', () => {
  let app: App

  /**
   * No transition runs in the page, nor is one about to (an element that
   * enters or leaves marks it by class); endless animations do not count.
   */
  const transitionsEnded = () =>
    eventually(
      () =>
        app.execute<boolean>(
          `return document.getAnimations().every((a) => a.effect?.getComputedTiming().endTime === Infinity) &&
             !document.querySelector('[class*="-enter-active"], [class*="-leave-active"]')`,
        ),
      10_000,
      'the transitions to end',
    )
  beforeAll(async () => {
    app = await launch()
    await app.waitFor('[data-started="true"]', 30_000)
    await eventually(async () => (await renderedIds(app)).includes(guideAtomId(1, 1)), 15_000, 'the welcome cards')
  })
  afterAll(async () => {
    await app?.close()
  })

  it.each(DIALOGS.map((d) => [d.name, d] as const))(
    'the %s dialog stays open after a press inside and a release on the overlay; a click on the overlay closes it',
    async (_name, d) => {
      await d.open(app)
      await eventually(() => shown(app, d.box), 10_000, `the ${d.name} dialog`)
      // The opening transition has ended, so the points are where they stay.
      await transitionsEnded()
      const p = await eventually(() => points(app, d), 10_000, 'a point of the overlay')

      await dragBy(app, p.inside, p.outside)
      // Closing would have begun with the release: the dialog's leave transition
      // runs, or the dialog is gone, by the time every transition has ended.
      await transitionsEnded()
      expect(await shown(app, d.box)).toBe(true)
      await saveScreenshot(app, `dialog-overlay-${d.name.replace(/ /g, '-')}`)

      await clickAt(app, p.outside.x, p.outside.y)
      await eventually(async () => !(await shown(app, d.box)), 10_000, `the ${d.name} dialog to close`)
      await d.after?.(app)
    },
  )
})
