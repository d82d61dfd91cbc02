// The chat providers: one system prompt and a list of turns, giving the answer text
// and its token usage. The caller hands in the settings and adds the usage itself.
import { anthropicClient, CHAT_TIMEOUT_MS, googleClient, ollamaClient, openaiClient } from './clients'
import { readGeminiReply } from './gemini'
import { isProviderId, type ProviderId } from './labels'
import { guarded, NO_ANTHROPIC_KEY, NO_GOOGLE_KEY, NO_OPENAI_KEY } from './parser'

export interface ChatMessage {
  role: 'user' | 'assistant'
  content: string
}

export interface ChatReply {
  text: string
  usage: { inputTokens: number; outputTokens: number }
}

/** The settings a chat call reads, at the moment it is made. An empty key counts as none. */
export interface ChatSettings {
  readonly anthropicKey: string
  readonly openaiKey: string
  readonly googleKey: string
  readonly claudeChatModel: string
  readonly gptChatModel: string
  readonly geminiChatModel: string
  readonly ollamaChatModel: string
}

export interface ChatProvider {
  name: ProviderId
  send(messages: readonly ChatMessage[], system: string, settings: ChatSettings): Promise<ChatReply>
}

const claude: ChatProvider = {
  name: 'claude',
  async send(messages, system, settings) {
    const key = settings.anthropicKey
    if (!key) throw new Error(NO_ANTHROPIC_KEY)
    return guarded('claude', [key], async () => {
      const msg = await (await anthropicClient(key, CHAT_TIMEOUT_MS)).messages.create({
        model: settings.claudeChatModel,
        max_tokens: 8192,
        system,
        messages: messages.map((m) => ({ role: m.role, content: m.content })),
      })
      const texts = msg.content.filter((b) => b.type === 'text')
      if (texts.length === 0) throw new Error('Unexpected response from Claude: no text content block found.')
      return {
        text: texts.map((b) => b.text).join(''),
        usage: { inputTokens: msg.usage.input_tokens, outputTokens: msg.usage.output_tokens },
      }
    })
  },
}

function openAiStyle(name: 'gpt' | 'ollama'): ChatProvider {
  return {
    name,
    async send(messages, system, settings) {
      const key = name === 'gpt' ? settings.openaiKey : ''
      if (name === 'gpt' && !key) throw new Error(NO_OPENAI_KEY)
      return guarded(name, key ? [key] : [], async () => {
        const client = await (name === 'gpt' ? openaiClient(key, CHAT_TIMEOUT_MS) : ollamaClient())
        const res = await client.chat.completions.create({
          model: name === 'gpt' ? settings.gptChatModel : settings.ollamaChatModel,
          messages: [{ role: 'system', content: system }, ...messages.map((m) => ({ role: m.role, content: m.content }))],
        })
        const content = res.choices[0]?.message?.content
        if (!content) throw new Error(name === 'gpt' ? 'Empty response from GPT' : 'Empty response from Ollama')
        return {
          text: content,
          usage: { inputTokens: res.usage?.prompt_tokens ?? 0, outputTokens: res.usage?.completion_tokens ?? 0 },
        }
      })
    },
  }
}

const gemini: ChatProvider = {
  name: 'gemini',
  async send(messages, system, settings) {
    const key = settings.googleKey
    if (!key) throw new Error(NO_GOOGLE_KEY)
    if (messages.length === 0) throw new Error('No messages to send')
    const history = messages.slice(0, -1).map((m) => ({
      role: m.role === 'assistant' ? 'model' : 'user',
      parts: [{ text: m.content }],
    }))
    if (history.length > 0 && history[0].role !== 'user') {
      throw new Error(`First content should be with role 'user', got ${history[0].role}`)
    }
    const last = messages[messages.length - 1]
    return guarded('gemini', [key], async () => {
      const res = await (await googleClient(key)).models.generateContent({
        model: settings.geminiChatModel,
        contents: [...history, { role: 'user', parts: [{ text: last.content }] }],
        config: { safetySettings: [], systemInstruction: { role: 'system', parts: [{ text: system }] } },
      })
      const r = readGeminiReply(res, 'Empty response from Gemini')
      return { text: r.text, usage: { inputTokens: r.inputTokens, outputTokens: r.outputTokens } }
    })
  },
}

/** The chat providers by id. */
export const chatProviders: Readonly<Record<ProviderId, ChatProvider>> = {
  claude,
  gpt: openAiStyle('gpt'),
  gemini,
  ollama: openAiStyle('ollama'),
}

/** The chat provider of an id, or an error naming the unknown id. */
export function chatProviderFor(id: string): ChatProvider {
  if (!isProviderId(id)) throw new Error(`Unknown chat provider: ${id}`)
  return chatProviders[id]
}
