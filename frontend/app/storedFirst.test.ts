// Every path that writes atoms stores their session first, and a write that
// fails is written again until it is stored: with the real stores, the app's
// flows, a fake local model server on loopback and an in-process database,
// the screen (memory) and the database are compared after each story.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { errorReply, openaiTextReply, type ScriptedReply } from '../../tests/fakes/modelServer'
import { until } from '../components/testing/waits'
import * as db from '../data/db'
import { holdDatabase, makeAtom, makeSession } from '../data/testing/fixtures'
import { useFreshStoresAndDb } from '../data/testing/freshStores'
import { setEndpoints } from '../providers/clients'
import { useLocalModelServer } from '../providers/testing/localModel'
import { useAtomsStore } from '../stores/atoms'
import { useClipboardStore } from '../stores/clipboard'
import { useSessionsStore } from '../stores/sessions'
import { useSettingsStore } from '../stores/settings'
import { RETRY_FIRST_MS } from '../stores/storedWrites'
import { holdRetries } from '../stores/testing/heldRetries'
import { askQuestion } from './askQuestion'
import { answerBeforeClose } from './beforeClose'
import { createBlankAtom } from './blankAtom'
import { newSession, undo } from './sessionActions'
import { importPage } from './pageImport'
import { pasteAtCentre } from './paste'
import { deleteSessionEverywhere, openSession } from './sessionPanel'

const server = useLocalModelServer()
const stores = useFreshStoresAndDb()
const conn = () => stores.fresh.conn
// A retry runs when a test fires it (or the window's closing starts it): one that ran early, on a
// loaded machine, would store what a test checks is not stored yet.
const retries = holdRetries()

beforeEach(() => {
  useSettingsStore().setValue('defaultModel', 'ollama')
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  return () => vi.restoreAllMocks()
})

const ANSWER = 'Cities grow.\n\n## Housing\nRents rise.\n\n## Transport\nBuses and trams.'

/** The atoms the screen holds (error atoms are never stored) and those stored, as comparable rows. */
function screenAndDatabase() {
  const shown = useAtomsStore()
    .atoms.filter((a) => !a.error)
    .map((a) => ({ id: a.id, session_id: a.session_id, parent_id: a.parent_id, title: a.title, body: a.body }))
    .sort((a, b) => a.id.localeCompare(b.id))
  const stored = conn().rows('SELECT id, session_id, parent_id, title, body FROM atoms ORDER BY id')
  return { shown, stored }
}
const storedSessions = () => conn().rows('SELECT id FROM sessions ORDER BY id').map((r) => r.id)
const same = () => {
  const { shown, stored } = screenAndDatabase()
  return JSON.stringify(shown) === JSON.stringify(stored)
}

/** A stored session "b" holding one stored atom titled "A1", on screen with a fresh history. */
async function storedSessionB() {
  const sessions = useSessionsStore()
  const atoms = useAtomsStore()
  const b = makeSession({ id: 'b', title: 'B' })
  await db.saveSession(b)
  sessions.addExistingSession(b)
  const atom = makeAtom({ id: 'b1', session_id: 'b', title: 'A1', x: 0, y: 0 })
  await db.saveAtoms([atom])
  atoms.addAtoms([{ ...atom }])
  atoms.resetHistory()
}

/** A reply the server keeps back until release() is called. */
function held(reply: ScriptedReply) {
  let release!: () => void
  const hold = new Promise<void>((r) => (release = r))
  return { reply: { ...reply, hold }, release }
}

// The question to a port nobody listens on is tried three times with the client's back-off
// between (about 1.5 s on any machine) before it fails: more than a busy machine leaves of the
// default limit.
describe('a first question that fails, then an atom written into its session', { timeout: 20_000 }, () => {
  it.each([
    ['the analysis keep', (id: string) => useAtomsStore().createIndependentAtom(id, 'Kept', 'The analysis')],
    ['a blank atom', () => createBlankAtom()],
  ])('%s stores the session first; an edit and its undo in another session are stored as shown', async (_path, write) => {
    // No server: the most common first experience.
    setEndpoints({ ollama: 'http://127.0.0.1:9' })
    const failed = await askQuestion('Will it work?', true).finally(() => setEndpoints({ ollama: server.baseURL }))
    expect(failed.error).toMatch(/No answer from the local Ollama server/)
    expect(storedSessions()).toEqual([])

    await write(failed.sessionId)
    await db.operationsEnded()
    expect(storedSessions()).toEqual([failed.sessionId])
    expect(same()).toBe(true)

    await storedSessionB()
    await useAtomsStore().commitAtomEdit('b1', 'A2', 'Body')
    await undo()
    await db.operationsEnded()
    expect(useAtomsStore().atoms.find((a) => a.id === 'b1')!.title).toBe('A1')
    expect(screenAndDatabase().stored.find((r) => r.id === 'b1')!.title).toBe('A1')
    expect(same()).toBe(true)
  })
})

describe('a question that fails in a "New session" while the map is written whole', () => {
  it('leaves the session stored with the title it shows', async () => {
    const sessions = useSessionsStore()
    const s = makeSession({ id: 'n', title: 'New session' })
    await db.saveSession(s)
    sessions.addExistingSession(s)
    const atom = makeAtom({ id: 'n1', session_id: 'n', title: 'Mine', x: 0, y: 0 })
    await db.saveAtoms([atom])
    useAtomsStore().addAtoms([{ ...atom }])
    useAtomsStore().resetHistory()
    const answer = held(errorReply('ollama', 400, 'model not found'))
    server.enqueue(answer.reply)
    const pending = askQuestion('What is a tram?', true)
    await until(() => server.calls.length === 1, 'the question at the server')
    // A failed write meanwhile: the map is written whole with the title shown then.
    conn().failNext((st) => st.query.startsWith('INSERT OR REPLACE INTO atoms'))
    await useAtomsStore().commitAtomEdit('n1', 'Mine, edited', '').catch(() => undefined)
    await db.operationsEnded()
    answer.release()
    expect((await pending).error).toMatch(/model not found/)
    await db.operationsEnded()
    expect(sessions.activeSession!.title).toBe('New session')
    expect(conn().rows('SELECT title FROM sessions')).toEqual([{ title: 'New session' }])
  })
})

describe('a new session whose first save fails, then a paste into it', () => {
  it('stores the session and the paste; an edit and its undo in another session are stored as shown', async () => {
    await storedSessionB()
    useClipboardStore().copy('b1')
    conn().failNext((st) => st.query.startsWith('INSERT INTO sessions'))
    newSession()
    const fresh = useSessionsStore().activeSessionId!
    await pasteAtCentre(useClipboardStore().entries[0], { x: 100, y: 100 })
    await db.operationsEnded()
    expect(storedSessions()).toEqual(['b', fresh].sort())
    expect(same()).toBe(true)

    useSessionsStore().setActive('b')
    useAtomsStore().resetHistory()
    await useAtomsStore().commitAtomEdit('b1', 'A2', 'Body')
    await undo()
    await db.operationsEnded()
    expect(screenAndDatabase().stored.find((r) => r.id === 'b1')!.title).toBe('A1')
    expect(same()).toBe(true)
  })
})

describe('an answer for a session that is not on screen', () => {
  /** Asks in session "Asked", opens "Other" before the answer comes, and fails the answer's atom writes `failures` times. */
  async function answerOffScreen(failures: number) {
    const sessions = useSessionsStore()
    const other = sessions.createSession('Other', { origin: 'internal', parserMode: 'ai' })
    const asked = sessions.createSession('Asked', { origin: 'internal', parserMode: 'ai' })
    const answer = held(openaiTextReply(ANSWER))
    server.enqueue(answer.reply)
    const pending = askQuestion('Why do cities grow?', true)
    await until(() => server.calls.length === 1, 'the question at the server')
    sessions.setActive(other.id)
    useAtomsStore().resetHistory()
    for (let i = 0; i < failures; i++) conn().failNext((st) => st.query.startsWith('INSERT OR REPLACE INTO atoms'))
    answer.release()
    const result = await pending
    await result.saved
    await db.operationsEnded()
    return { asked, result }
  }

  it('whose atoms fail to be written once is stored after all, and shown when its session opens', async () => {
    const { asked, result } = await answerOffScreen(1)

    const stored = conn().rows(`SELECT id FROM atoms WHERE session_id = '${asked.id}' ORDER BY id`).map((r) => r.id)
    expect(stored).toEqual(result.atoms.map((a) => a.id).sort())
    expect(await openSession(asked.id)).toBe(true)
    expect(useAtomsStore().atoms.filter((a) => a.session_id === asked.id)).toHaveLength(result.atoms.length)
  })

  it('whose write and the write after it fail is shown when its session opens, and stored by a later try', async () => {
    const { asked, result } = await answerOffScreen(2)
    expect(conn().rows('SELECT id FROM atoms')).toEqual([])

    expect(await openSession(asked.id)).toBe(true)
    expect(useAtomsStore().atoms.filter((a) => a.session_id === asked.id)).toHaveLength(result.atoms.length)
    expect(retries.waits()).toEqual([RETRY_FIRST_MS])
    retries.fire()
    await until(() => conn().rows('SELECT id FROM atoms').length === result.atoms.length, 'the atoms stored by a later try')
    expect(same()).toBe(true)
  })
})

describe('an answer on screen whose write has not started yet', () => {
  /** Asks with the database held, so the answer's atoms are on the map before anything is written. */
  async function answerOnMapWithDatabaseHeld() {
    const answer = held(openaiTextReply(ANSWER))
    server.enqueue(answer.reply)
    const pending = askQuestion('Why do cities grow?', true)
    await until(() => server.calls.length === 1, 'the question at the server')
    const release = holdDatabase()
    answer.release()
    await until(() => useAtomsStore().atoms.some((a) => a.title === 'Housing'), 'the answer on the map')
    return { pending, release }
  }

  it('stores an edit made meanwhile, not the parsed text', async () => {
    await storedSessionB()
    const { pending, release } = await answerOnMapWithDatabaseHeld()
    const housing = useAtomsStore().atoms.find((a) => a.title === 'Housing')!
    const edit = useAtomsStore().commitAtomEdit(housing.id, 'Housing, edited', 'Mine')
    release()
    await edit
    await (await pending).saved
    await db.operationsEnded()
    expect(conn().rows(`SELECT title, body FROM atoms WHERE id = '${housing.id}'`)).toEqual([{ title: 'Housing, edited', body: 'Mine' }])
    expect(same()).toBe(true)
  })

  it('stores nothing of it when an undo took it off the map meanwhile', async () => {
    await storedSessionB()
    await useAtomsStore().commitAtomEdit('b1', 'A2', 'Body')
    const { pending, release } = await answerOnMapWithDatabaseHeld()
    const undone = undo()
    expect(useAtomsStore().atoms.some((a) => a.title === 'Housing')).toBe(false)
    release()
    await undone
    await (await pending).saved
    await db.operationsEnded()
    expect(conn().rows("SELECT id FROM atoms WHERE session_id = 'b'").map((r) => r.id)).toEqual(['b1'])
    expect(same()).toBe(true)
  })
})

describe('a page import on screen whose write has not started yet', () => {
  const PAGE = '<html><body><h1>Main</h1><h2>Alpha</h2><p>alpha text</p><h2>Beta</h2><p>beta text</p></body></html>'

  it('stores an edit made meanwhile, not the parsed text', async () => {
    await storedSessionB()
    const release = holdDatabase()
    const imported = importPage({ html: PAGE, source_url: 'https://example.org/a', source_title: 'A page' }, 'syntactic', false)
    await until(() => useAtomsStore().atoms.some((a) => a.title === 'Alpha'), 'the page on the map')
    const alpha = useAtomsStore().atoms.find((a) => a.title === 'Alpha')!
    const edit = useAtomsStore().commitAtomEdit(alpha.id, 'Alpha, edited', 'Mine')
    release()
    await imported
    await edit
    await db.operationsEnded()
    expect(conn().rows(`SELECT title, body FROM atoms WHERE id = '${alpha.id}'`)).toEqual([{ title: 'Alpha, edited', body: 'Mine' }])
    expect(same()).toBe(true)
  })
})

describe('a session opened and deleted before it loaded', () => {
  it('does not come back, and later writes in other sessions are stored', async () => {
    const sessions = useSessionsStore()
    const gone = makeSession({ id: 'gone', title: 'Gone' })
    await db.saveSession(gone)
    await db.saveAtoms([makeAtom({ id: 'g1', session_id: 'gone' })])
    sessions.addExistingSession(gone)
    await storedSessionB()

    const release = holdDatabase()
    const opened = openSession('gone')
    deleteSessionEverywhere('gone')
    release()
    expect(await opened).toBe(false)
    expect(useAtomsStore().atoms.filter((a) => a.session_id === 'gone')).toEqual([])

    sessions.setActive('b')
    useAtomsStore().resetHistory()
    conn().failNext((st) => st.query.startsWith('INSERT OR REPLACE INTO atoms'))
    await useAtomsStore().commitAtomEdit('b1', 'A2', 'Body').catch(() => undefined)
    await db.operationsEnded()
    expect(storedSessions()).toEqual(['b'])
    expect(same()).toBe(true)
  })
})

describe('a write of the whole map after a failure', () => {
  it('leaves out an atom of a session memory does not hold, and stores the others', async () => {
    await storedSessionB()
    // As a load that finished after its session was deleted once left behind.
    useAtomsStore().addAtoms([makeAtom({ id: 'ghost1', session_id: 'ghost', x: 0, y: 0 })])
    conn().failNext((st) => st.query.startsWith('INSERT OR REPLACE INTO atoms'))
    await useAtomsStore().commitAtomEdit('b1', 'A2', 'Body').catch(() => undefined)
    await db.operationsEnded()
    expect(conn().rows('SELECT id, title FROM atoms')).toEqual([{ id: 'b1', title: 'A2' }])
    expect(storedSessions()).toEqual(['b'])
  })

  it('that fails too is tried again until it is stored', async () => {
    await storedSessionB()
    for (let i = 0; i < 2; i++) conn().failNext((st) => st.query.startsWith('INSERT OR REPLACE INTO atoms'))
    await useAtomsStore().commitAtomEdit('b1', 'A2', 'Body').catch(() => undefined)
    await db.operationsEnded()
    expect(same()).toBe(false)
    expect(retries.waits()).toEqual([RETRY_FIRST_MS])
    retries.fire()
    await until(same, 'the edit stored by a later try')
    expect(screenAndDatabase().stored[0].title).toBe('A2')
  })

  it('whose database open fails twice in a row still runs after a later failure', async () => {
    await storedSessionB()
    const real = conn()
    let opens = 0
    db.setDatabaseOpener(async () => {
      if (++opens <= 2) throw new Error('cannot open')
      return real
    })
    await useAtomsStore().commitAtomEdit('b1', 'A2', 'Body').catch(() => undefined)
    await db.operationsEnded()
    expect(opens).toBe(2)
    real.failNext((st) => st.query.startsWith('INSERT OR REPLACE INTO atoms'))
    await useAtomsStore().commitAtomEdit('b1', 'A3', 'Body').catch(() => undefined)
    await until(same, 'the edits stored')
    expect(screenAndDatabase().stored[0].title).toBe('A3')
  })
})

describe('the window closing', () => {
  it('tries a failed write that waits for its next try at once, and answers once it has run', async () => {
    await storedSessionB()
    for (let i = 0; i < 2; i++) conn().failNext((st) => st.query.startsWith('INSERT OR REPLACE INTO atoms'))
    await useAtomsStore().commitAtomEdit('b1', 'A2', 'Body').catch(() => undefined)
    await db.operationsEnded()
    expect(same()).toBe(false)
    const page = {} as Window
    answerBeforeClose(page)
    await expect(page.__kavriBeforeClose!()).resolves.toBe(true)
    expect(same()).toBe(true)
  })
})
