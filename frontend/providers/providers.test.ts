// The exact requests each provider sends, and how replies, failures and retries are
// read, against fake servers of each wire format on loopback.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import {
  anthropicTextReply,
  echoingError,
  errorReply,
  FakeModelServer,
  geminiTextReply,
  openaiTextReply,
  startFakeServer,
  textReply,
  type WireFormat,
} from '../../tests/fakes/modelServer'
import { useParserOptions } from '../stores/parserOptions'
import { useSettingsStore } from '../stores/settings'
import { useUsageStore } from '../stores/usage'
import { chatProviders } from './chat'
import { anthropicClient, CHAT_TIMEOUT_MS, ollamaClient, openaiClient, PARSER_TIMEOUT_MS, setEndpoints } from './clients'
import { callParser, callParserText } from './parser'

const KEYS = { anthropicKey: 'sk-ant-TESTKEY-1234567890', openaiKey: 'sk-openai-TESTKEY-0987654321', googleKey: 'AIza-TESTKEY-google-5555' }

let servers: Record<WireFormat, FakeModelServer>

beforeAll(async () => {
  servers = {
    anthropic: await startFakeServer({ format: 'anthropic' }),
    openai: await startFakeServer({ format: 'openai' }),
    gemini: await startFakeServer({ format: 'gemini' }),
    ollama: await startFakeServer({ format: 'ollama' }),
  }
  setEndpoints({
    anthropic: servers.anthropic.baseURL,
    openai: servers.openai.baseURL,
    google: servers.gemini.baseURL,
    ollama: servers.ollama.baseURL,
  })
})

afterAll(async () => {
  setEndpoints()
  await Promise.all(Object.values(servers).map((s) => s.close()))
})

beforeEach(() => {
  setActivePinia(createPinia())
  for (const s of Object.values(servers)) s.reset()
  const settings = useSettingsStore()
  settings.anthropicKey = KEYS.anthropicKey
  settings.openaiKey = KEYS.openaiKey
  settings.googleKey = KEYS.googleKey
})

function only(server: FakeModelServer) {
  expect(server.calls).toHaveLength(1)
  return server.calls[0]
}

function headersWithout(h: Record<string, string>, ...names: string[]) {
  return names.filter((n) => n in h)
}

describe('callParser requests', () => {
  it('claude: Messages API with x-api-key, version and browser-access headers', async () => {
    useSettingsStore().parserProvider = 'claude'
    servers.anthropic.enqueue(anthropicTextReply('parsed', { input_tokens: 21, output_tokens: 8 }))
    expect(await callParser('the text', 'the prompt', useParserOptions(), 'claude-model-x')).toBe('parsed')
    const req = only(servers.anthropic)
    expect(req.method).toBe('POST')
    expect(req.path).toBe('/v1/messages')
    expect(req.headers['x-api-key']).toBe(KEYS.anthropicKey)
    expect(req.headers['anthropic-version']).toBe('2023-06-01')
    expect(req.headers['anthropic-dangerous-direct-browser-access']).toBe('true')
    expect(req.headers['content-type']).toBe('application/json')
    expect(req.headers['x-stainless-timeout']).toBe('600')
    expect(headersWithout(req.headers, 'authorization', 'x-goog-api-key')).toEqual([])
    expect(req.body).toEqual({
      model: 'claude-model-x',
      max_tokens: 4096,
      temperature: 0,
      system: 'the prompt',
      messages: [{ role: 'user', content: 'the text' }],
    })
    const usage = useUsageStore()
    expect([usage.sessionParserInput, usage.sessionParserOutput, usage.sessionChatInput]).toEqual([21, 8, 0])
  })

  it('gpt: Chat Completions with a bearer key, temperature 0 and no token limit', async () => {
    const settings = useSettingsStore()
    settings.parserProvider = 'gpt'
    settings.parserModel = 'gpt-parser'
    servers.openai.enqueue(openaiTextReply('from gpt', { prompt_tokens: 4, completion_tokens: 2 }))
    expect(await callParser('T', 'S', useParserOptions())).toBe('from gpt')
    const req = only(servers.openai)
    expect([req.method, req.path]).toEqual(['POST', '/v1/chat/completions'])
    expect(req.headers['authorization']).toBe(`Bearer ${KEYS.openaiKey}`)
    expect(headersWithout(req.headers, 'x-api-key', 'openai-organization', 'openai-project')).toEqual([])
    expect(req.body).toEqual({
      model: 'gpt-parser',
      temperature: 0,
      messages: [
        { role: 'system', content: 'S' },
        { role: 'user', content: 'T' },
      ],
    })
    expect(useUsageStore().lifetimeParserInput).toBe(4)
  })

  it('gemini: generateContent v1beta with x-goog-api-key and the system instruction', async () => {
    const settings = useSettingsStore()
    settings.parserProvider = 'gemini'
    settings.parserModel = 'gemini-test'
    servers.gemini.enqueue(geminiTextReply('gem', { promptTokenCount: 9, candidatesTokenCount: 1 }))
    expect(await callParser('T', 'S', useParserOptions())).toBe('gem')
    const req = only(servers.gemini)
    expect([req.method, req.path]).toEqual(['POST', '/v1beta/models/gemini-test:generateContent'])
    expect(req.headers['x-goog-api-key']).toBe(KEYS.googleKey)
    expect(headersWithout(req.headers, 'authorization', 'x-api-key')).toEqual([])
    expect(req.body).toEqual({
      generationConfig: {},
      safetySettings: [],
      systemInstruction: { role: 'system', parts: [{ text: 'S' }] },
      contents: [{ role: 'user', parts: [{ text: 'T' }] }],
    })
    expect(useUsageStore().sessionParserOutput).toBe(1)
  })

  it('ollama: the local OpenAI-compatible endpoint with the placeholder key, no user key', async () => {
    const settings = useSettingsStore()
    settings.parserProvider = 'ollama'
    settings.parserModel = 'qwen3:4b'
    settings.anthropicKey = ''
    settings.openaiKey = ''
    settings.googleKey = ''
    servers.ollama.enqueue(openaiTextReply('local', null))
    expect(await callParser('T', 'S', useParserOptions())).toBe('local')
    const req = only(servers.ollama)
    expect([req.method, req.path]).toEqual(['POST', '/v1/chat/completions'])
    expect(req.headers['authorization']).toBe('Bearer ollama')
    expect(req.body).toEqual({
      model: 'qwen3:4b',
      temperature: 0,
      messages: [
        { role: 'system', content: 'S' },
        { role: 'user', content: 'T' },
      ],
    })
    // A reply without usage counts zero tokens.
    expect(useUsageStore().sessionTotal).toBe(0)
  })
})

describe('callParserText', () => {
  it.each([
    ['claude', 'anthropic', 'stop_reason', 'max_tokens', 'end_turn'],
    ['gpt', 'openai', 'finish_reason', 'length', 'stop'],
    ['gemini', 'gemini', 'finishReason', 'MAX_TOKENS', 'STOP'],
  ] as const)('%s: tells a reply cut off at the output limit from a finished one', async (provider, server, field, cut, done) => {
    useSettingsStore().parserProvider = provider
    const results = []
    for (const reason of [cut, done]) {
      const r = textReply(server, 'text')
      const body = r.body as Record<string, unknown> & { choices?: Record<string, unknown>[]; candidates?: Record<string, unknown>[] }
      const holder = body.choices?.[0] ?? body.candidates?.[0] ?? body
      holder[field] = reason
      servers[server].enqueue(r)
      results.push(await callParserText('T', 'S', useParserOptions()))
    }
    expect(results).toEqual([
      { text: 'text', cutOff: true },
      { text: 'text', cutOff: false },
    ])
  })
})

describe('what a parser call is handed', () => {
  it('reads the settings it is given when it is made, and counts a success through its usage callback only', async () => {
    const counted: number[][] = []
    const settings = { parserProvider: 'ollama', parserModel: 'first', anthropicKey: '', openaiKey: '', googleKey: '' }
    const options = { settings, onUsage: (input: number, output: number) => void counted.push([input, output]) }
    servers.ollama.enqueue(openaiTextReply('one', { prompt_tokens: 3, completion_tokens: 1 }), errorReply('ollama', 400, 'refused'))
    expect(await callParser('T', 'S', options)).toBe('one')
    settings.parserModel = 'second'
    await expect(callParser('T', 'S', options)).rejects.toThrow('refused')
    expect(servers.ollama.calls.map((c) => (c.body as { model: string }).model)).toEqual(['first', 'second'])
    expect(counted).toEqual([[3, 1]])
    expect(useUsageStore().sessionTotal).toBe(0)
  })
})

describe('callParser failures', () => {
  it.each([
    ['claude', 'anthropicKey', 'No Anthropic API key configured. Add it in Settings.'],
    ['gpt', 'openaiKey', 'No OpenAI API key configured. Add it in Settings.'],
    ['gemini', 'googleKey', 'No Google API key configured. Add it in Settings.'],
  ] as const)('%s without its key fails before sending anything', async (provider, key, message) => {
    const settings = useSettingsStore()
    settings.parserProvider = provider
    settings[key] = ''
    await expect(callParser('T', 'S', useParserOptions())).rejects.toThrow(message)
    for (const s of Object.values(servers)) expect(s.requests).toHaveLength(0)
  })

  it('rejects a provider outside the four', async () => {
    useSettingsStore().parserProvider = 'mistral'
    await expect(callParser('T', 'S', useParserOptions())).rejects.toThrow(/^Unknown parser provider: mistral$/)
  })

  it.each([
    ['claude', 'anthropic', { body: { ...(anthropicTextReply('x').body as object), content: [{ type: 'tool_use', id: 't', name: 'n', input: {} }] } }, 'Unexpected response type from Claude parser'],
    ['claude', 'anthropic', { body: { ...(anthropicTextReply('x').body as object), content: [] } }, 'Unexpected response type from Claude parser'],
    ['gpt', 'openai', openaiTextReply(''), 'Empty response from GPT parser'],
    ['gpt', 'openai', openaiTextReply(null), 'Empty response from GPT parser'],
    ['ollama', 'ollama', openaiTextReply(''), 'Empty response from Ollama parser'],
    ['gemini', 'gemini', { body: { candidates: [], usageMetadata: { promptTokenCount: 3 } } }, 'Empty response from Gemini parser'],
    ['gemini', 'gemini', { body: {} }, 'Empty response from Gemini parser'],
    ['gemini', 'gemini', { body: { promptFeedback: { blockReason: 'SAFETY' } } }, 'Prompt was blocked due to SAFETY'],
    ['gemini', 'gemini', { body: { candidates: [{ content: { role: 'model', parts: [{ text: 'part' }] }, finishReason: 'RECITATION' }] } }, 'Candidate was blocked due to RECITATION'],
  ] as const)('%s reply %#: %s', async (provider, format, reply, message) => {
    useSettingsStore().parserProvider = provider
    servers[format as WireFormat].enqueue(reply as never)
    await expect(callParser('T', 'S', useParserOptions())).rejects.toThrow(message)
    expect(useUsageStore().sessionTotal).toBe(0)
  })

  it('never lets a key into the error text, whole or masked', async () => {
    useSettingsStore().parserProvider = 'gpt'
    servers.openai.enqueue(errorReply('openai', 401, `Incorrect API key provided: ${KEYS.openaiKey}. Or sk-open***********4321.`))
    const err = await callParser('T', 'S', useParserOptions()).catch((e: Error) => e)
    expect(err).toBeInstanceOf(Error)
    expect((err as Error).message).toContain('401')
    expect((err as Error).message).not.toContain('TESTKEY')
    expect((err as Error).message).not.toContain('4321')
  })
})

describe('keys in error texts', () => {
  const keyOf = { anthropic: KEYS.anthropicKey, openai: KEYS.openaiKey, gemini: KEYS.googleKey } as const
  const turns = [{ role: 'user' as const, content: 'q' }]
  // Every call that carries a user's key, against a service whose error repeats the request's headers and query.
  it.each([
    ['chat claude', 'anthropic', () => chatProviders.claude.send(turns, 'S', useSettingsStore())],
    ['chat gpt', 'openai', () => chatProviders.gpt.send(turns, 'S', useSettingsStore())],
    ['chat gemini', 'gemini', () => chatProviders.gemini.send(turns, 'S', useSettingsStore())],
    ['parser claude', 'anthropic', () => ((useSettingsStore().parserProvider = 'claude'), callParser('T', 'S', useParserOptions()))],
    ['parser gpt', 'openai', () => ((useSettingsStore().parserProvider = 'gpt'), callParser('T', 'S', useParserOptions()))],
    ['parser gemini', 'gemini', () => ((useSettingsStore().parserProvider = 'gemini'), callParser('T', 'S', useParserOptions()))],
  ] as const)('%s: the echoed key is gone, whole and masked', async (_name, format, call) => {
    const server = servers[format]
    server.setResponder(echoingError(format))
    try {
      const err = await call().catch((e: unknown) => e)
      expect(err).toBeInstanceOf(Error)
      const text = `${String(err)}\n${(err as Error).stack ?? ''}`
      // The service did echo the request: the text shows what it carried, less the key.
      expect(text).toContain('401')
      expect(text).toContain('[redacted]')
      expect(text).toContain(format === 'gemini' ? 'x-goog-api-key' : format === 'anthropic' ? 'x-api-key' : 'authorization')
      expect(text).not.toContain(keyOf[format])
      expect(text).not.toContain('TESTKEY')
      expect(text).not.toMatch(/\*{4}/)
      expect(Object.hasOwn(err as object, 'cause')).toBe(false)
    } finally {
      server.setResponder(() => textReply(format, 'ok'))
    }
  })
})

describe('retries', () => {
  // The default back-off waits about 1.5 s in all, on any machine, before a busy one adds its own.
  it('retries 500s twice with the default back-off and succeeds on the third attempt', { timeout: 20_000 }, async () => {
    useSettingsStore().parserProvider = 'claude'
    servers.anthropic.enqueue(errorReply('anthropic', 500, 'boom'), errorReply('anthropic', 529, 'overloaded'), anthropicTextReply('third'))
    expect(await callParser('T', 'S', useParserOptions())).toBe('third')
    const calls = servers.anthropic.calls
    expect(calls.map((c) => c.headers['x-stainless-retry-count'])).toEqual(['0', '1', '2'])
    // 0.5 s then 1 s, each shortened by at most a quarter. A busy machine only lengthens
    // the gaps, so their ceiling is loose: it tells a back-off of seconds from one of minutes.
    const gaps = [calls[1].receivedAt - calls[0].receivedAt, calls[2].receivedAt - calls[1].receivedAt]
    expect(gaps[0]).toBeGreaterThanOrEqual(375 - 10)
    expect(gaps[1]).toBeGreaterThanOrEqual(750 - 10)
    for (const gap of gaps) expect(gap).toBeLessThan(10_000)
  })

  it('gives up after three attempts with the status and the provider message', async () => {
    useSettingsStore().parserProvider = 'gpt'
    const fast = { 'retry-after-ms': '10' }
    servers.openai.enqueue(errorReply('openai', 503, 'down', fast), errorReply('openai', 503, 'down', fast), errorReply('openai', 503, 'still down', fast))
    await expect(callParser('T', 'S', useParserOptions())).rejects.toThrow(/503.*still down/)
    expect(servers.openai.calls).toHaveLength(3)
  })

  it.each([
    ['408', 408, {}, 2],
    ['409', 409, {}, 2],
    ['429 with retry-after-ms', 429, {}, 2],
    ['400 is final', 400, {}, 1],
    ['404 is final', 404, {}, 1],
    ['x-should-retry false forbids', 500, { 'x-should-retry': 'false' }, 1],
    ['x-should-retry true forces', 400, { 'x-should-retry': 'true' }, 2],
  ] as const)('%s', async (_name, status, headers, attempts) => {
    useSettingsStore().parserProvider = 'ollama'
    servers.ollama.enqueue(errorReply('ollama', status, 'e', { 'retry-after-ms': '5', ...headers }), openaiTextReply('fine'))
    if (attempts === 2) expect(await callParser('T', 'S', useParserOptions())).toBe('fine')
    else await expect(callParser('T', 'S', useParserOptions())).rejects.toThrow(String(status))
    expect(servers.ollama.calls).toHaveLength(attempts)
  })

  it('waits what retry-after says (seconds)', async () => {
    useSettingsStore().parserProvider = 'ollama'
    servers.ollama.enqueue(errorReply('ollama', 429, 'slow down', { 'retry-after': '0.3' }), openaiTextReply('ok'))
    const t0 = Date.now()
    await callParser('T', 'S', useParserOptions())
    expect(Date.now() - t0).toBeGreaterThanOrEqual(280)
    const [a, b] = servers.ollama.calls
    expect(b.receivedAt - a.receivedAt).toBeGreaterThanOrEqual(280)
  })

  it('retries a dropped connection', async () => {
    useSettingsStore().parserProvider = 'claude'
    servers.anthropic.enqueue({ dropConnection: true }, anthropicTextReply('after drop'))
    expect(await callParser('T', 'S', useParserOptions())).toBe('after drop')
    expect(servers.anthropic.calls).toHaveLength(2)
  })

  it('gemini does not retry', async () => {
    useSettingsStore().parserProvider = 'gemini'
    servers.gemini.enqueue(errorReply('gemini', 503, 'unavailable'), geminiTextReply('never'))
    await expect(callParser('T', 'S', useParserOptions())).rejects.toThrow(/503|unavailable/)
    expect(servers.gemini.calls).toHaveLength(1)
  })
})

describe('transport options', () => {
  it('per-attempt limits and retry counts of each client', async () => {
    expect([(await anthropicClient('k', PARSER_TIMEOUT_MS)).timeout, (await anthropicClient('k', CHAT_TIMEOUT_MS)).timeout]).toEqual([600_000, 120_000])
    expect([(await openaiClient('k', PARSER_TIMEOUT_MS)).timeout, (await openaiClient('k', CHAT_TIMEOUT_MS)).timeout]).toEqual([600_000, 120_000])
    const local = await ollamaClient()
    expect([local.timeout, local.maxRetries, local.apiKey]).toEqual([120_000, 2, 'ollama'])
    expect([(await anthropicClient('k', 1)).maxRetries, (await openaiClient('k', 1)).maxRetries]).toEqual([2, 2])
  })

  // Three attempts of 0.2 s with the client's back-off of about 0.5 s and 1 s between them take
  // two seconds on an idle machine: more than the default limit leaves room for on two busy cores.
  it('an attempt that outlives its time limit is retried, and the last one fails as a time-out', { timeout: 20_000 }, async () => {
    servers.openai.enqueue({ delayMs: 1500 }, { delayMs: 1500 }, { delayMs: 1500 })
    const client = (await openaiClient('k', 200)).withOptions({ maxRetries: 2 })
    const err = await client.chat.completions.create({ model: 'm', messages: [] }).catch((e: Error) => e)
    expect(err).toBeInstanceOf(Error)
    expect((err as Error).message).toMatch(/timed out/i)
    expect(servers.openai.calls.map((c) => c.headers['x-stainless-retry-count'])).toEqual(['0', '1', '2'])
  })
})

describe('chat providers', () => {
  const turns = [
    { role: 'user' as const, content: 'q1' },
    { role: 'assistant' as const, content: 'a1' },
    { role: 'user' as const, content: 'q2' },
  ]

  it('claude: chat model, 8192 tokens, no temperature, and all text blocks joined', async () => {
    useSettingsStore().claudeChatModel = 'claude-chat'
    servers.anthropic.enqueue(
      anthropicTextReply('second', { input_tokens: 100, output_tokens: 50 }, [
        { type: 'thinking', thinking: 'hmm', signature: 's' },
        { type: 'text', text: 'first ' },
      ]),
    )
    const reply = await chatProviders.claude.send(turns, 'SYS', useSettingsStore())
    expect(reply).toEqual({ text: 'first second', usage: { inputTokens: 100, outputTokens: 50 } })
    const req = only(servers.anthropic)
    expect(req.headers['x-stainless-timeout']).toBe('120')
    expect(req.headers['x-api-key']).toBe(KEYS.anthropicKey)
    expect(req.body).toEqual({ model: 'claude-chat', max_tokens: 8192, system: 'SYS', messages: turns })
    // Chat usage is the caller's to add.
    expect(useUsageStore().sessionTotal).toBe(0)
  })

  it('claude: a reply without text blocks fails', async () => {
    servers.anthropic.enqueue({ body: { ...(anthropicTextReply('x').body as object), content: [{ type: 'thinking', thinking: 't', signature: 's' }] } })
    await expect(chatProviders.claude.send(turns, 'S', useSettingsStore())).rejects.toThrow('Unexpected response from Claude: no text content block found.')
  })

  it.each([
    ['gpt', 'openai', 'gptChatModel', `Bearer ${KEYS.openaiKey}`, 'Empty response from GPT'],
    ['ollama', 'ollama', 'ollamaChatModel', 'Bearer ollama', 'Empty response from Ollama'],
  ] as const)('%s: system first, then every turn, no temperature', async (id, format, modelKey, auth, emptyMessage) => {
    useSettingsStore()[modelKey] = 'chat-model'
    servers[format].enqueue(openaiTextReply('answer', { prompt_tokens: 7, completion_tokens: 3 }), openaiTextReply(''))
    expect(await chatProviders[id].send(turns, 'SYS', useSettingsStore())).toEqual({ text: 'answer', usage: { inputTokens: 7, outputTokens: 3 } })
    const req = only(servers[format])
    expect(req.headers['authorization']).toBe(auth)
    expect(req.body).toEqual({ model: 'chat-model', messages: [{ role: 'system', content: 'SYS' }, ...turns] })
    await expect(chatProviders[id].send(turns, 'SYS', useSettingsStore())).rejects.toThrow(emptyMessage)
  })

  it('gemini: history with model roles, then the last message as a user turn', async () => {
    useSettingsStore().geminiChatModel = 'gemini-chat'
    servers.gemini.enqueue(geminiTextReply('g', null))
    expect(await chatProviders.gemini.send(turns, 'SYS', useSettingsStore())).toEqual({ text: 'g', usage: { inputTokens: 0, outputTokens: 0 } })
    const req = only(servers.gemini)
    expect(req.path).toBe('/v1beta/models/gemini-chat:generateContent')
    expect(req.body).toEqual({
      generationConfig: {},
      safetySettings: [],
      systemInstruction: { role: 'system', parts: [{ text: 'SYS' }] },
      contents: [
        { role: 'user', parts: [{ text: 'q1' }] },
        { role: 'model', parts: [{ text: 'a1' }] },
        { role: 'user', parts: [{ text: 'q2' }] },
      ],
    })
  })

  it('gemini: one message gives an empty history', async () => {
    servers.gemini.enqueue(geminiTextReply('g'))
    await chatProviders.gemini.send([{ role: 'user', content: 'only' }], 'S', useSettingsStore())
    expect((only(servers.gemini).body as { contents: unknown }).contents).toEqual([{ role: 'user', parts: [{ text: 'only' }] }])
  })

  it.each([
    ['empty list', [], 'No messages to send'],
    ['history opening with the model', [{ role: 'assistant', content: 'hi' }, { role: 'user', content: 'q' }], "First content should be with role 'user', got model"],
  ] as const)('gemini refuses %s before sending', async (_n, messages, message) => {
    await expect(chatProviders.gemini.send(messages, 'S', useSettingsStore())).rejects.toThrow(message)
    expect(servers.gemini.requests).toHaveLength(0)
  })

  it('gemini: the key check comes before the empty-list check', async () => {
    useSettingsStore().googleKey = ''
    await expect(chatProviders.gemini.send([], 'S', useSettingsStore())).rejects.toThrow('No Google API key configured. Add it in Settings.')
  })

  it('every provider carries its own id as name', () => {
    expect(Object.entries(chatProviders).map(([k, p]) => [k, p.name])).toEqual([
      ['claude', 'claude'],
      ['gpt', 'gpt'],
      ['gemini', 'gemini'],
      ['ollama', 'ollama'],
    ])
  })
})
