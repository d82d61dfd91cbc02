// Reading a Google generateContent reply. A blocked reply and an empty one are
// failures: an empty text would otherwise pass as a successful answer.
import type { GenerateContentResponse } from '@google/genai'

const BLOCKING_FINISH = new Set(['SAFETY', 'RECITATION', 'LANGUAGE'])

export interface GeminiText {
  text: string
  inputTokens: number
  outputTokens: number
  /** The model stopped at its output limit. */
  cutOff: boolean
}

export function readGeminiReply(reply: GenerateContentResponse, emptyMessage: string): GeminiText {
  const blockReason = reply.promptFeedback?.blockReason
  if (blockReason) {
    const detail = reply.promptFeedback?.blockReasonMessage
    throw new Error(`Text not available. Prompt was blocked due to ${blockReason}${detail ? `: ${detail}` : ''}`)
  }
  const candidate = reply.candidates?.[0]
  const finish = candidate?.finishReason ? String(candidate.finishReason) : ''
  if (BLOCKING_FINISH.has(finish)) {
    throw new Error(`Text not available. Candidate was blocked due to ${finish}`)
  }
  const text = (candidate?.content?.parts ?? [])
    .filter((p) => typeof p.text === 'string' && !p.thought)
    .map((p) => p.text as string)
    .join('')
  if (text === '') throw new Error(emptyMessage)
  return {
    text,
    inputTokens: reply.usageMetadata?.promptTokenCount ?? 0,
    outputTokens: reply.usageMetadata?.candidatesTokenCount ?? 0,
    cutOff: finish === 'MAX_TOKENS',
  }
}
