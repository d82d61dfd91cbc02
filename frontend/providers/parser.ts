// The parser call: one system prompt and one text to the provider chosen for
// parsing, returning the model's text. The caller hands in the settings and
// where successful calls count their tokens as parser usage.
import type { MessageCreateParamsNonStreaming } from '@anthropic-ai/sdk/resources/messages'
import { anthropicClient, googleClient, ollamaClient, openaiClient, PARSER_TIMEOUT_MS } from './clients'
import { readGeminiReply } from './gemini'
import type { ProviderId } from './labels'
import { providerError } from './redact'
import { isUnanswered, unansweredText } from './unreachable'

export const NO_ANTHROPIC_KEY = 'No Anthropic API key configured. Add it in Settings.'
export const NO_OPENAI_KEY = 'No OpenAI API key configured. Add it in Settings.'
export const NO_GOOGLE_KEY = 'No Google API key configured. Add it in Settings.'

/** The settings a parser call reads, at the moment it is made. An empty key counts as none. */
export interface ParserSettings {
  readonly parserProvider: string
  readonly parserModel: string
  readonly anthropicKey: string
  readonly openaiKey: string
  readonly googleKey: string
}

/** What a parser call is handed: the settings it reads, and where a successful call counts its tokens. */
export interface ParserOptions {
  readonly settings: ParserSettings
  onUsage(inputTokens: number, outputTokens: number): void
  /**
   * Told why a first-level split could not ask the model or read its reply (a
   * missing key, a refused connection): that split gives no structure, like a
   * reply that found none, and the caller can say which it was.
   */
  onFailure?(message: string): void
}

interface ParserReply {
  text: string
  inputTokens: number
  outputTokens: number
  /** The model stopped at its output limit: the text is only the beginning of its answer. */
  cutOff: boolean
}

/** A parser call's text, and whether the model stopped at its output limit. */
export interface ParserText {
  text: string
  cutOff: boolean
}

/** One parser call over the chat-completions protocol (OpenAI and the local server). */
async function chatCompletionParse(
  client: Awaited<ReturnType<typeof ollamaClient>>,
  model: string,
  system: string,
  text: string,
  emptyMessage: string,
): Promise<ParserReply> {
  const res = await client.chat.completions.create({
    model,
    temperature: 0,
    messages: [
      { role: 'system', content: system },
      { role: 'user', content: text },
    ],
  })
  const content = res.choices[0]?.message?.content
  if (!content) throw new Error(emptyMessage)
  return {
    text: content,
    inputTokens: res.usage?.prompt_tokens ?? 0,
    outputTokens: res.usage?.completion_tokens ?? 0,
    cutOff: res.choices[0]?.finish_reason === 'length',
  }
}

/** Sends `text` with the system prompt to the parser provider; `model` defaults to the setting parserModel. */
export async function callParser(text: string, system: string, options: ParserOptions, model?: string | null): Promise<string> {
  return (await callParserText(text, system, options, model)).text
}

/** As `callParser`, also telling whether the reply was cut off at the model's output limit. */
export async function callParserText(
  text: string,
  system: string,
  options: ParserOptions,
  model?: string | null,
): Promise<ParserText> {
  const { settings } = options
  const provider = settings.parserProvider
  const modelId = model || settings.parserModel
  let reply: ParserReply
  switch (provider) {
    case 'claude': {
      const key = settings.anthropicKey
      if (!key) throw new Error(NO_ANTHROPIC_KEY)
      reply = await guarded('claude', [key], async () => {
        // temperature is no longer in the library's parameter types; it is sent as given.
        const params = {
          model: modelId,
          max_tokens: 4096,
          temperature: 0,
          system,
          messages: [{ role: 'user', content: text }],
        } as MessageCreateParamsNonStreaming
        const msg = await (await anthropicClient(key, PARSER_TIMEOUT_MS)).messages.create(params)
        const block = msg.content[0]
        if (!block || block.type !== 'text') throw new Error('Unexpected response type from Claude parser')
        return {
          text: block.text,
          inputTokens: msg.usage.input_tokens,
          outputTokens: msg.usage.output_tokens,
          cutOff: msg.stop_reason === 'max_tokens',
        }
      })
      break
    }
    case 'gpt': {
      const key = settings.openaiKey
      if (!key) throw new Error(NO_OPENAI_KEY)
      reply = await guarded('gpt', [key], () =>
        openaiClient(key, PARSER_TIMEOUT_MS).then((client) => chatCompletionParse(client, modelId, system, text, 'Empty response from GPT parser')),
      )
      break
    }
    case 'gemini': {
      const key = settings.googleKey
      if (!key) throw new Error(NO_GOOGLE_KEY)
      reply = await guarded('gemini', [key], async () => {
        const res = await (await googleClient(key)).models.generateContent({
          model: modelId,
          contents: [{ role: 'user', parts: [{ text }] }],
          config: { safetySettings: [], systemInstruction: { role: 'system', parts: [{ text: system }] } },
        })
        return readGeminiReply(res, 'Empty response from Gemini parser')
      })
      break
    }
    case 'ollama': {
      reply = await guarded('ollama', [], () =>
        ollamaClient().then((client) => chatCompletionParse(client, modelId, system, text, 'Empty response from Ollama parser')),
      )
      break
    }
    default:
      throw new Error(`Unknown parser provider: ${String(provider)}`)
  }
  options.onUsage(reply.inputTokens, reply.outputTokens)
  return { text: reply.text, cutOff: reply.cutOff }
}

/**
 * Runs one call to the provider; any failure leaves as an Error whose text
 * holds no key, and says which provider did not answer when none did.
 */
export async function guarded<T>(provider: ProviderId, secrets: readonly string[], call: () => Promise<T>): Promise<T> {
  try {
    return await call()
  } catch (err) {
    throw providerError(isUnanswered(err) ? unansweredText(provider, err) : err, secrets)
  }
}
