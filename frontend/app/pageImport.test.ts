// @vitest-environment jsdom
// The real stores, the real pipeline (syntactic: no model), and the in-process
// sql.js database behind the real database layer.
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { ExtractPayload } from '../api/extract'
import { loadAtoms, loadSessions, saveAtoms, saveSession } from '../data/db'
import { makeAtom, makeSession, useFreshDb, type FreshDb } from '../data/testing/fixtures'
import { NO_ANTHROPIC_KEY } from '../providers/parser'
import { useLocalModelServer } from '../providers/testing/localModel'
import { openaiTextReply } from '../../tests/fakes/modelServer'
import { useAtomsStore } from '../stores/atoms'
import { useHistoryStore } from '../stores/history'
import { usePageImportStore } from '../stores/pageImport'
import { useSettingsStore } from '../stores/settings'
import { useSessionsStore } from '../stores/sessions'
import { chooseImportMode, importPage } from './pageImport'
import { redo, undo } from './sessionActions'
import { deleteSessionEverywhere } from './sessionPanel'
import { WAIT_FOR } from '../components/testing/waits'

const HTML = '<html><body><h1>Main</h1><h2>Alpha</h2><p>alpha text</p><h2>Beta</h2><p>beta text</p></body></html>'
const page = (over: Partial<ExtractPayload> = {}): ExtractPayload => ({
  html: HTML,
  source_url: 'https://example.org/a',
  source_title: 'A page',
  ...over,
})

const server = useLocalModelServer()
let fresh: FreshDb
beforeEach(async () => {
  setActivePinia(createPinia())
  localStorage.clear()
  fresh = await useFreshDb()
})

/** Waits until the background atom write of an import has landed. */
const atomsStored = (sessionId: string, count: number) =>
  vi.waitFor(async () => expect(await loadAtoms(sessionId)).toHaveLength(count), WAIT_FOR)

/** An active internal session with one atom in memory. */
async function busySession(id = 'busy') {
  const sessions = useSessionsStore()
  sessions.replaceSessions([makeSession({ id, updated_at: 5 })])
  sessions.setActive(id)
  await saveSession(sessions.sessions[0])
  useAtomsStore().addAtoms([
    { id: `${id}-a`, title: 'Old', body: '', parent_id: null, session_id: id, timestamp: 1, noise: false, depth: 0, raw_content: 'old', children_parsed: true, cluster: false, relevant: false },
  ])
  useAtomsStore().resetHistory()
}

describe('page import', () => {
  it.each([
    ['no title', null, 'Extracted page', 'Extracted page'],
    ['a short title', 'Field notes', 'Field notes', 'Field notes'],
    ['an 80-character title', 'x'.repeat(30) + 'y'.repeat(50), 'x'.repeat(30) + 'y'.repeat(20), 'x'.repeat(30) + 'y'.repeat(50)],
    ['a title with an emoji at the cut', 'x'.repeat(49) + '😀z', 'x'.repeat(49) + '😀', 'x'.repeat(49) + '😀z'],
  ])('%s: session title and title hint', async (_name, sourceTitle, sessionTitle, hint) => {
    const id = await importPage(page({ source_title: sourceTitle }), 'syntactic', false)
    const session = useSessionsStore().sessions.find((s) => s.id === id)!
    expect(session.title).toBe(sessionTitle)
    // A syntactic import names its root after the hint.
    const root = useAtomsStore().atoms.find((a) => a.session_id === id && a.parent_id === null)!
    expect(root.title).toBe(hint)
    expect(session.subtitle).toBe(hint)
    expect(usePageImportStore().isLoading).toBe(false)
    const stored = (await loadSessions()).find((s) => s.id === id)!
    expect([stored.title, stored.origin, stored.url, stored.parserMode]).toEqual([sessionTitle, 'extension', 'https://example.org/a', 'syntactic'])
  })

  it('reuses an empty active session and adds none to the list', async () => {
    const sessions = useSessionsStore()
    const empty = sessions.createSession('New session', { origin: 'internal', parserMode: 'ai' })
    const created = empty.created_at
    const id = await importPage(page({ source_url: null }), 'syntactic', false)
    expect(id).toBe(empty.id)
    expect(sessions.sessions).toHaveLength(1)
    expect(sessions.activeSession).toMatchObject({ title: 'A page', origin: 'extension', url: null, parserMode: 'syntactic', created_at: created })
    await atomsStored(id, 4)
  })

  it('makes a new extension session, active and listed first, when the active one has atoms', async () => {
    await busySession()
    const sessions = useSessionsStore()
    const id = await importPage(page(), 'syntactic', false)
    expect(id).not.toBe('busy')
    expect(sessions.activeSessionId).toBe(id)
    expect(sessions.sortedSessions.map((s) => s.id)).toEqual([id, 'busy'])
    expect(sessions.sessions.find((s) => s.id === 'busy')!.origin).toBe('internal')
    await atomsStored(id, 4)
    expect(await loadAtoms('busy')).toHaveLength(0)
  })

  it('imports only the second of two pages that arrive before the choice', async () => {
    const s = usePageImportStore()
    s.receivePage(page({ source_title: 'First' }))
    s.receivePage(page({ source_title: 'Second' }))
    await chooseImportMode('syntactic')
    expect(useSessionsStore().sessions.map((x) => x.title)).toEqual(['Second'])
    expect([s.importDialogOpen, s.pendingPage]).toEqual([false, null])
  })

  it.each([
    ['syntactic', true, false],
    ['cancel', true, true],
  ])('the noise choice: %s', async (how, box, expected) => {
    const s = usePageImportStore()
    s.setIncludeNoise(true)
    s.receivePage(page())
    s.setDialogNoise(box)
    if (how === 'syntactic') await chooseImportMode('syntactic')
    else s.cancel()
    expect(s.includeNoise).toBe(expected)
    expect(s.importDialogOpen).toBe(false)
    expect(useSessionsStore().sessions).toHaveLength(how === 'syntactic' ? 1 : 0)
  })

  it('lands in the session it was asked for when the user opens another one meanwhile', async () => {
    await busySession('other')
    const sessions = useSessionsStore()
    const historyBefore = useHistoryStore()._stack.length
    const running = importPage(page(), 'syntactic', false)
    const target = sessions.activeSessionId!
    expect(target).not.toBe('other')
    sessions.setActive('other')
    await running
    await atomsStored(target, 4)
    expect(await loadAtoms('other')).toHaveLength(0)
    expect(sessions.sessions.find((s) => s.id === target)!.subtitle).toBe('A page')
    expect(sessions.sessions.find((s) => s.id === 'other')!.subtitle).toBeUndefined()
    // The map on screen and its undo history are left alone.
    expect(useAtomsStore().atoms.map((a) => a.session_id)).toEqual(['other'])
    expect(useHistoryStore()._stack.length).toBe(historyBefore + 0)
  })

  it('after the active session is deleted, gives the page its own session when the next one has stored atoms not loaded', async () => {
    const sessions = useSessionsStore()
    const kept = makeSession({ id: 'kept', title: 'Kept', updated_at: 9 })
    await saveSession(kept)
    await saveAtoms([makeAtom({ id: 'kept-a', session_id: 'kept', title: 'Stored' })])
    await busySession('gone')
    sessions.addExistingSession(kept)
    sessions.setActive('gone')
    deleteSessionEverywhere('gone')
    expect(sessions.activeSessionId).toBe('kept')
    const id = await importPage(page(), 'syntactic', false)
    expect(id).not.toBe('kept')
    expect(sessions.activeSessionId).toBe(id)
    await atomsStored(id, 4)
    expect(sessions.sessions.find((x) => x.id === 'kept')).toMatchObject({ title: 'Kept', origin: 'internal' })
    expect((await loadAtoms('kept')).map((a) => a.id)).toEqual(['kept-a'])
    expect((await loadSessions()).find((x) => x.id === 'kept')).toMatchObject({ title: 'Kept', origin: 'internal' })
  })

  it('gives pages chosen while an earlier import runs their own sessions', async () => {
    const sessions = useSessionsStore()
    sessions.createSession('New session', { origin: 'internal', parserMode: 'ai' })
    const s = usePageImportStore()
    s.receivePage(page({ source_title: 'One', html: '<h1>One</h1><h2>O1</h2><p>o</p>' }))
    const first = chooseImportMode('syntactic')
    s.receivePage(page({ source_title: 'Two', html: '<h1>Two</h1><h2>T1</h2><p>t</p><h2>T2</h2><p>t</p>' }))
    const second = chooseImportMode('syntactic')
    await Promise.all([first, second])
    const byTitle = Object.fromEntries(sessions.sessions.map((x) => [x.title, x.id]))
    expect(Object.keys(byTitle).sort()).toEqual(['One', 'Two'])
    await atomsStored(byTitle.One, 3)
    await atomsStored(byTitle.Two, 4)
    expect((await loadAtoms(byTitle.One)).map((a) => a.title)).toEqual(['One', 'One', 'O1'])
    expect(s.isLoading).toBe(false)
  })

  it('is one undo step: undo removes the page, redo brings it back', async () => {
    await busySession()
    const id = await importPage(page(), 'syntactic', false)
    await vi.waitFor(() => expect(useHistoryStore().canUndo).toBe(true), WAIT_FOR)
    const ids = () => useAtomsStore().atoms.filter((a) => a.session_id === id).length
    expect(ids()).toBe(4)
    await undo()
    expect(ids()).toBe(0)
    expect(await loadAtoms(id)).toHaveLength(0)
    await redo()
    expect(ids()).toBe(4)
    expect(await loadAtoms(id)).toHaveLength(4)
  })

  it.each([
    ['no key for the parser model', 'claude', null, NO_ANTHROPIC_KEY],
    ['a model that finds no sections', 'ollama', '[]', undefined],
  ])('semantic import with %s: one unstructured root, its card told why only when the split failed', async (_n, provider, answer, why) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    useSettingsStore().parserProvider = provider
    if (answer !== null) server.enqueue(openaiTextReply(answer))
    const id = await importPage(page(), 'semantic', false)
    const atoms = useAtomsStore()
    const [root] = atoms.atoms.filter((a) => a.session_id === id)
    expect(atoms.atoms.filter((a) => a.session_id === id).map((a) => a.unstructured)).toEqual([true])
    expect(atoms.parseFailures.get(root.id)).toBe(why)
    // Keep as-is ends the mark and the reason with it.
    atoms.dismissUnstructured(root.id)
    expect(atoms.parseFailures.has(root.id)).toBe(false)
  })

  it('stores nothing for a session deleted while its page was being parsed', async () => {
    const sessions = useSessionsStore()
    useSettingsStore().parserProvider = 'ollama'
    let answer!: () => void
    server.enqueue({ ...openaiTextReply('[{"title": "Alpha", "raw_content": "alpha text"}]'), hold: new Promise<void>((r) => (answer = r)) })
    const running = importPage(page(), 'semantic', false)
    const target = sessions.activeSessionId!
    // The page is with the model: delete its session before the answer comes back.
    await vi.waitFor(() => expect(server.calls).toHaveLength(1), WAIT_FOR)
    sessions.deleteSession(target)
    answer()
    await running
    // The database runs its work in order, so a write the import had started lands before these reads.
    expect(await loadSessions()).toEqual([])
    expect(await loadAtoms(target)).toEqual([])
    expect(fresh.conn.statements().filter((st) => /^INSERT (OR REPLACE )?INTO (sessions|atoms)\b/.test(st.query))).toEqual([])
    expect(useAtomsStore().atoms).toEqual([])
  })

  it('logs a failed atom write and records no undo step', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    fresh.conn.failWhen = (st) => st.query.startsWith('INSERT OR REPLACE INTO atoms')
    await importPage(page(), 'syntactic', false)
    await vi.waitFor(() => expect(log).toHaveBeenCalledWith('[kavri:db] saveAtoms', expect.anything()), WAIT_FOR)
    expect(useHistoryStore().canUndo).toBe(false)
    log.mockRestore()
  })
})
