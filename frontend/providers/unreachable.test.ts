// Providers that do not answer: every endpoint points at a loopback port where
// nothing listens (a fake server started and closed again), so each request is
// refused as it would be with the local server down or the network gone.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { errorReply, startFakeServer } from '../../tests/fakes/modelServer'
import { useParserOptions } from '../stores/parserOptions'
import { useSettingsStore } from '../stores/settings'
import { chatProviders } from './chat'
import { setEndpoints } from './clients'
import { PROVIDER_IDS } from './labels'
import { callParser } from './parser'

let closedURL = ''
let closedOrigin = ''

beforeAll(async () => {
  const gone = await startFakeServer({ format: 'ollama' })
  closedURL = gone.baseURL
  closedOrigin = new URL(closedURL).origin
  await gone.close()
  setEndpoints({ anthropic: closedURL, openai: closedURL, google: closedURL, ollama: closedURL })
})

afterAll(() => setEndpoints())

beforeEach(() => {
  setActivePinia(createPinia())
  const s = useSettingsStore()
  s.anthropicKey = 'sk-ant-UNREACHABLE-1234567890'
  s.openaiKey = 'sk-openai-UNREACHABLE-0987654321'
  s.googleKey = 'AIza-UNREACHABLE-google-5555'
})

const WHO = {
  claude: 'No answer from Claude (Anthropic) (',
  gpt: 'No answer from OpenAI (',
  gemini: 'No answer from Gemini (Google) (',
  ollama: 'No answer from the local Ollama server at ',
} as const

describe('a provider that does not answer', { timeout: 20_000 }, () => {
  it.each(PROVIDER_IDS)('%s: the chat and the parser say who did not answer, in plain words', async (id) => {
    const chat = await chatProviders[id].send([{ role: 'user', content: 'q' }], 'S', useSettingsStore()).catch((e: Error) => e)
    useSettingsStore().parserProvider = id
    const parser = await callParser('T', 'S', useParserOptions()).catch((e: Error) => e)
    for (const err of [chat, parser]) {
      expect(err).toBeInstanceOf(Error)
      const text = (err as Error).message
      expect(text.startsWith(WHO[id])).toBe(true)
      expect(text).toMatch(/choose another provider in Settings\.$/)
      expect(text).not.toMatch(/UNREACHABLE/)
      // Only the local server's address is of use to the user.
      expect(text.includes(closedOrigin)).toBe(id === 'ollama')
    }
  })

  it('a server that answers with an error keeps its own text', async () => {
    const server = await startFakeServer({ format: 'ollama' })
    try {
      setEndpoints({ ollama: server.baseURL })
      server.enqueue(errorReply('ollama', 404, 'model "claude-haiku" not found'))
      const err = await chatProviders.ollama.send([{ role: 'user', content: 'q' }], 'S', useSettingsStore()).catch((e: Error) => e)
      expect((err as Error).message).toBe('404 model "claude-haiku" not found')
    } finally {
      setEndpoints({ anthropic: closedURL, openai: closedURL, google: closedURL, ollama: closedURL })
      await server.close()
    }
  })
})
