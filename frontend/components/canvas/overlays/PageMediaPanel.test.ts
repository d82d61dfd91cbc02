// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import PageMediaPanel from './PageMediaPanel.vue'
import { useAtomsStore } from '../../../stores/atoms'
import { useSessionsStore } from '../../../stores/sessions'
import { useSettingsStore } from '../../../stores/settings'
import { makeAtom, makeSession } from '../../../data/testing/fixtures'
import type { Session } from '../../../data/records'

const PAGE = `<html><body>
  <img src="pic.png" alt="A picture">
  <video src="/clip.mp4"></video>
  <audio src="sound.ogg"></audio>
  <a href="Report.PDF?v=2">the report</a>
  <a href="https://other.example/">elsewhere</a>
</body></html>`

let calls: { command: string; args: Record<string, unknown> }[]
let openerFails: boolean

beforeEach(() => {
  setActivePinia(createPinia())
  calls = []
  openerFails = false
  window.__KAVRI_IPC__ = {
    async invoke(command, args) {
      calls.push({ command, args: args as Record<string, unknown> })
      if (openerFails) throw 'refused'
      return null
    },
    addListener: () => 0,
    removeListener: () => undefined,
  }
})
afterEach(() => {
  delete window.__KAVRI_IPC__
  vi.restoreAllMocks()
})

interface Setup {
  session?: Partial<Session>
  showMedia?: boolean
  rootRaw?: string
  active?: boolean
}

function setUp({ session = {}, showMedia = true, rootRaw = PAGE, active = true }: Setup = {}) {
  const sessions = useSessionsStore()
  sessions.replaceSessions([
    makeSession({ origin: 'extension', parserMode: 'semantic', url: 'https://example.org/news/story.html', ...session }),
  ])
  sessions.setActive(active ? 's1' : null)
  useSettingsStore().showMedia = showMedia
  useAtomsStore().addAtoms([
    makeAtom({ id: 'other', session_id: 's2', raw_content: '<img src="elsewhere.png">', x: 0, y: 0 }),
    makeAtom({ id: 'root', raw_content: rootRaw, x: 0, y: 0 }),
    makeAtom({ id: 'child', parent_id: 'root', raw_content: '<img src="child.png">', x: 0, y: 130 }),
    makeAtom({ id: 'root2', raw_content: '<img src="second-root.png">', x: 310, y: 0 }),
  ])
  return mount(PageMediaPanel)
}

const buttons = (w: ReturnType<typeof setUp>) =>
  w.findAll('button').map((b) => ({ icon: b.text(), type: b.attributes('data-type'), tip: b.attributes('title') }))

describe('PageMediaPanel', () => {
  it("lists the first root's media with icons and tooltips, addresses made absolute against the session's URL", () => {
    const w = setUp()
    expect(buttons(w)).toEqual([
      { icon: '⬜', type: 'image', tip: 'A picture' },
      { icon: '▶', type: 'video', tip: 'https://example.org/clip.mp4' },
      { icon: '♪', type: 'audio', tip: 'https://example.org/news/sound.ogg' },
      { icon: '⎗', type: 'doc', tip: 'the report' },
      { icon: '↗', type: 'link', tip: 'elsewhere' },
    ])
  })

  it.each<[string, Setup]>([
    ['the session is syntactic', { session: { parserMode: 'syntactic' } }],
    ['the session has no parser mode (an extension session reads as manual)', { session: { parserMode: undefined } }],
    ['the media setting is off', { showMedia: false }],
    ['the root has no raw content', { rootRaw: '' }],
    ['the page has no media', { rootRaw: '<p>only words</p>' }],
    ['no session is active', { active: false }],
  ])('shows nothing when %s', (_name, setup) => {
    const w = setUp(setup)
    expect(w.find('[data-testid="media-panel"]').exists()).toBe(false)
  })

  it('follows the setting while mounted', async () => {
    const w = setUp({ showMedia: false })
    useSettingsStore().showMedia = true
    await flushPromises()
    expect(w.findAll('button')).toHaveLength(5)
  })

  it('opens an entry through the opener facility', async () => {
    const w = setUp()
    await w.find('[data-type="doc"]').trigger('click')
    await flushPromises()
    expect(calls).toEqual([{ command: 'plugin:opener|open_url', args: { url: 'https://example.org/news/Report.PDF?v=2' } }])
  })

  it('opens an entry in a new window without access to the app when the opener refuses', async () => {
    openerFails = true
    const opened = vi.spyOn(window, 'open').mockImplementation(() => null)
    const w = setUp()
    await w.find('[data-type="image"]').trigger('click')
    await flushPromises()
    expect(opened).toHaveBeenCalledWith('https://example.org/news/pic.png', '_blank', 'noopener,noreferrer')
  })
})
