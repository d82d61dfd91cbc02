// Questions from the input bar against a fake local model server on loopback,
// with the real stores and an in-process database.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  echoingError,
  errorReply,
  type FakeModelServer,
  openaiTextReply,
  type ScriptedReply,
  startFakeServer,
} from '../../tests/fakes/modelServer'
import { setEndpoints } from '../providers/clients'
import { NO_ANTHROPIC_KEY } from '../providers/parser'
import { useAtomsStore } from '../stores/atoms'
import { useHistoryStore } from '../stores/history'
import { useSessionsStore } from '../stores/sessions'
import { useSettingsStore } from '../stores/settings'
import { useUsageStore } from '../stores/usage'
import * as db from '../data/db'
import { useFreshStoresAndDb } from '../data/testing/freshStores'
import { useLocalModelServer } from '../providers/testing/localModel'
import { errorText } from '../api/errorText'
import { CHAT_PROMPT } from '../parsing/chatPrompts'
import { askQuestion } from './askQuestion'
import { askActiveModel } from './sessionRequests'
import { WAIT_FOR } from '../components/testing/waits'

const server = useLocalModelServer()
const stores = useFreshStoresAndDb()

beforeEach(() => {
  useSettingsStore().setValue('defaultModel', 'ollama')
})

const ANSWER = 'Cities grow.\n\n## Housing\nRents rise.\n\n## Transport\nBuses and trams.'
const rows = (sql: string) => stores.fresh.conn.rows(sql)
type Sent = { messages: { role: string; content: string }[] }
const sentMessages = (i: number) => (server.calls[i].body as Sent).messages

describe('a question that is answered', () => {
  it('without an active session starts one, turns the answer into atoms and stores both', async () => {
    server.enqueue(openaiTextReply(ANSWER, { prompt_tokens: 30, completion_tokens: 12 }))
    const question = `  ${'Why do cities grow so fast in the twenty-first century, and what follows?'}  `.trim()
    const result = await askQuestion(question, true)
    await result.saved

    const sessions = useSessionsStore()
    const session = sessions.activeSession!
    expect(session.id).toBe(result.sessionId)
    expect(session.title).toBe(question.slice(0, 50))
    expect(session.query).toBe(question)
    expect(session.parserMode).toBe('ai')
    expect(session.token_count).toBe(42)
    expect(useUsageStore().sessionChatInput).toBe(30)
    expect(useUsageStore().sessionChatOutput).toBe(12)
    expect(sessions.getMessages(session.id)).toEqual([
      { role: 'user', content: question },
      { role: 'assistant', content: ANSWER },
    ])

    const atoms = useAtomsStore().atoms.filter((a) => a.session_id === session.id)
    const root = atoms.find((a) => a.parent_id === null)!
    expect(atoms.filter((a) => a.parent_id === root.id).map((a) => a.title)).toEqual(['Intro', 'Housing', 'Transport'])
    expect(session.subtitle).toBe(root.title)
    // The canvas is asked to bring the new root into view.
    expect(useAtomsStore().revealAtomId).toBe(root.id)

    expect(sentMessages(0)).toEqual([
      { role: 'system', content: CHAT_PROMPT },
      { role: 'user', content: question },
    ])
    const stored = rows(`SELECT title, subtitle, token_count, parser_mode FROM sessions`)
    expect(stored).toEqual([{ title: session.title, subtitle: root.title, token_count: 42, parser_mode: 'ai' }])
    expect(rows(`SELECT id FROM atoms ORDER BY id`).map((r) => r.id)).toEqual(atoms.map((a) => a.id).sort())
    // The base state of the fresh history, then the state with the new atoms.
    expect(useHistoryStore()._stack).toHaveLength(2)
    expect(useHistoryStore()._stack[1].atoms).toHaveLength(atoms.length)
  })

  // A pasted text titles its session as the parsers title a text: its heading, on one line, without marks.
  it.each<[string | null, string, string]>([
    ['New session', 'What is a tram?', 'What is a tram?'],
    ['My own title', 'What is a tram?', 'My own title'],
    ['New session', `${'q'.repeat(49)}😀 and more`, `${'q'.repeat(49)}😀`],
    ['New session', '## Big section\nLorem ipsum dolor sit amet.', 'Big section'],
    [null, '**Trams** in `cities`\nwhy are they back?', 'Trams in cities'],
  ])('a session titled %j asked %j ends titled %j', async (title, question, expected) => {
    const sessions = useSessionsStore()
    if (title !== null) sessions.createSession(title, { origin: 'internal', parserMode: 'ai' })
    server.enqueue(openaiTextReply('## A\nb'))
    await (await askQuestion(question, true)).saved
    expect(sessions.activeSession!.title).toBe(expected)
  })

  it('without an active session titles the new session and the root hint by whole characters', async () => {
    // An answer with no line long enough to name the root: the root takes the title hint.
    server.enqueue(openaiTextReply('Ok.'))
    const question = `${'q'.repeat(49)}😀${'r'.repeat(9)}😀 and more`
    const result = await askQuestion(question, true)
    await result.saved
    expect(useSessionsStore().activeSession!.title).toBe(`${'q'.repeat(49)}😀`)
    const root = useAtomsStore().atoms.find((a) => a.session_id === result.sessionId && a.parent_id === null)!
    expect(root.title).toBe(`${'q'.repeat(49)}😀${'r'.repeat(9)}😀`)
  })

  it('sends the earlier turns of the session, each once, then the new question', async () => {
    server.enqueue(openaiTextReply('answer one'), openaiTextReply('answer two'), openaiTextReply('answer three'))
    for (const q of ['first?', 'second?', 'third?']) await (await askQuestion(q, true)).saved
    expect(sentMessages(2).slice(1)).toEqual([
      { role: 'user', content: 'first?' },
      { role: 'assistant', content: 'answer one' },
      { role: 'user', content: 'second?' },
      { role: 'assistant', content: 'answer two' },
      { role: 'user', content: 'third?' },
    ])
  })

  it('sends at most the twenty latest turns before the question', async () => {
    const sessions = useSessionsStore()
    const s = sessions.createSession('Long talk', { origin: 'internal' })
    for (let i = 0; i < 24; i++) sessions.appendMessage(s.id, { role: i % 2 ? 'assistant' : 'user', content: `turn ${i}` })
    server.enqueue(openaiTextReply('fine'))
    await (await askQuestion('next?', true)).saved
    const sent = sentMessages(0)
    expect(sent).toHaveLength(1 + 20 + 1)
    expect(sent[1].content).toBe('turn 4')
    expect(sent[21]).toEqual({ role: 'user', content: 'next?' })
  })
})

describe('a question that fails', () => {
  it.each([
    ['claude', () => undefined, NO_ANTHROPIC_KEY],
    ['ollama', () => server.enqueue(errorReply('ollama', 400, 'model not found')), 'model not found'],
    ['ollama', () => server.enqueue(openaiTextReply(null)), 'Empty response from Ollama'],
    ['nobody', () => undefined, 'Unknown chat provider: nobody'],
  ])('with provider %s stores nothing and shows why in an Error atom', async (model, script, why) => {
    const sessions = useSessionsStore()
    useSettingsStore().setValue('defaultModel', model)
    script()
    const result = await askQuestion('Will it work?', true)
    await result.saved
    expect(result.error).toContain(why)
    const shown = useAtomsStore().atoms.filter((a) => a.session_id === result.sessionId)
    expect(shown).toHaveLength(1)
    expect(shown[0]).toMatchObject({ title: 'Error', parent_id: null, depth: 0, children_parsed: false })
    expect(shown[0].body).toContain(why)
    expect(sessions.getMessages(result.sessionId)).toEqual([{ role: 'user', content: 'Will it work?' }])
    expect(rows('SELECT count(*) AS n FROM sessions')[0].n).toBe(0)
    expect(rows('SELECT count(*) AS n FROM atoms')[0].n).toBe(0)
    expect(useHistoryStore()._stack).toHaveLength(1)
    expect(useAtomsStore().revealAtomId).toBe(shown[0].id)
  })

  // The title shown must be the title stored, or a restart renames the session.
  it('leaves a stored "New session" with the title the database holds', async () => {
    const sessions = useSessionsStore()
    const s = sessions.createSession('New session', { origin: 'internal', parserMode: 'ai' })
    await db.saveSession(s)
    useSettingsStore().setValue('defaultModel', 'claude')
    await (await askQuestion('What is a tram?', true)).saved
    expect(sessions.activeSession!.title).toBe('New session')
    expect(rows('SELECT title FROM sessions')).toEqual([{ title: 'New session' }])
  })

  it('keeps a title the user gave while the question was on its way', async () => {
    const sessions = useSessionsStore()
    const s = sessions.createSession('New session', { origin: 'internal', parserMode: 'ai' })
    server.enqueue(errorReply('ollama', 400, 'model not found'))
    const asked = askQuestion('What is a tram?', true)
    sessions.renameSession(s.id, 'Trams')
    await (await asked).saved
    expect(sessions.activeSession!.title).toBe('Trams')
  })
})

describe('an answer that arrives after the user opened another session', () => {
  /** A reply the server keeps back until release() is called. */
  const held = (reply: ScriptedReply) => {
    let release!: () => void
    const hold = new Promise<void>((r) => (release = r))
    return { reply: { ...reply, hold }, release }
  }
  /** Resolves once the question is with the server, so its answer is still on its way. */
  const askedOnce = () => vi.waitFor(() => expect(server.calls).toHaveLength(1), WAIT_FOR)

  it('is stored in the session it was asked for and kept out of the one on screen', async () => {
    const sessions = useSessionsStore()
    const atoms = useAtomsStore()
    const other = sessions.createSession('Other', { origin: 'internal', parserMode: 'ai' })
    const asked = sessions.createSession('Asked', { origin: 'internal', parserMode: 'ai' })
    const answer = held(openaiTextReply(ANSWER))
    server.enqueue(answer.reply)

    const pending = askQuestion('Why do cities grow?', true)
    await askedOnce()
    sessions.setActive(other.id)
    atoms.resetHistory()
    const historyBefore = useHistoryStore()._stack.length
    answer.release()
    const result = await pending
    await result.saved

    expect(result.sessionId).toBe(asked.id)
    expect(result.atoms.length).toBeGreaterThan(1)
    expect(sessions.activeSessionId).toBe(other.id)
    expect(atoms.atoms.filter((a) => a.session_id === other.id)).toEqual([])
    expect(atoms.atoms.filter((a) => result.atoms.some((r) => r.id === a.id))).toEqual([])
    expect(useHistoryStore()._stack).toHaveLength(historyBefore)

    const stored = await db.loadAtoms(asked.id)
    expect(stored.map((a) => a.id).sort()).toEqual(result.atoms.map((a) => a.id).sort())
    expect(await db.loadAtoms(other.id)).toEqual([])
    expect(sessions.getMessages(asked.id).map((m) => m.role)).toEqual(['user', 'assistant'])
    expect(sessions.getMessages(other.id)).toEqual([])
    expect(rows('SELECT title FROM sessions').map((r) => r.title)).toEqual(['Asked'])
  })

  it('stores nothing when the session was deleted meanwhile', async () => {
    const sessions = useSessionsStore()
    const asked = sessions.createSession('Asked', { origin: 'internal', parserMode: 'ai' })
    const answer = held(openaiTextReply(ANSWER))
    server.enqueue(answer.reply)
    const pending = askQuestion('Why?', true)
    await askedOnce()
    sessions.deleteSession(asked.id)
    answer.release()
    await (await pending).saved
    expect(rows('SELECT count(*) AS n FROM sessions')[0].n).toBe(0)
    expect(rows('SELECT count(*) AS n FROM atoms')[0].n).toBe(0)
  })
})

describe('a provider whose error repeats the request', () => {
  const KEYS = { anthropicKey: 'sk-ant-CALLERKEY-24680', openaiKey: 'sk-CALLERKEY-openai-13579', googleKey: 'AIza-CALLERKEY-google-97531' }
  const echoing: FakeModelServer[] = []
  beforeAll(async () => {
    for (const format of ['anthropic', 'openai', 'gemini'] as const) {
      echoing.push(await startFakeServer({ format, respond: echoingError(format) }))
    }
    const [anthropic, openai, google] = echoing
    setEndpoints({ ollama: server.baseURL, anthropic: anthropic.baseURL, openai: openai.baseURL, google: google.baseURL })
  })
  afterAll(async () => {
    setEndpoints({ ollama: server.baseURL })
    await Promise.all(echoing.map((s) => s.close()))
  })

  // Questions from the input bar, and the analysis and export dialogs' requests.
  it.each(['claude', 'gpt', 'gemini'])('%s: no key reaches the Error atom or the dialogs', async (model) => {
    Object.assign(useSettingsStore(), KEYS)
    useSettingsStore().setValue('defaultModel', model)
    const result = await askQuestion('Why?', true)
    const dialogError = await askActiveModel('the session', 'S').then(
      () => 'answered',
      (e: unknown) => errorText(e),
    )
    const body = useAtomsStore().atoms.find((a) => a.session_id === result.sessionId)!.body
    for (const text of [result.error!, body, dialogError]) {
      expect(text).toContain('401')
      expect(text).toContain('[redacted]')
      expect(text).not.toContain('CALLERKEY')
      expect(text).not.toMatch(/\*{4}/)
    }
  })
})
