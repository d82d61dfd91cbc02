// A provider that did not answer at all (no connection, or no reply in time):
// the client libraries say only "Connection error." or "Request timed out.",
// so the error names the provider and, for the local server, the address asked.
import { errorText } from '../api/errorText'
import { currentEndpoints, isConnectionError } from './clients'
import type { ProviderId } from './labels'

/** The services by the names users know them by. */
const SERVICE_NAMES: Readonly<Record<ProviderId, string>> = {
  claude: 'Claude (Anthropic)',
  gpt: 'OpenAI',
  gemini: 'Gemini (Google)',
  ollama: 'the local Ollama server',
}

/** A failed fetch (the Google client has no error of its own for it), in the wordings of the engines. */
const FETCH_FAILED = /^(load failed|failed to fetch|fetch failed|networkerror)/i

/** Whether the call failed for want of an answer, rather than with one. */
export function isUnanswered(err: unknown): boolean {
  if (isConnectionError(err)) return true
  return err instanceof TypeError && FETCH_FAILED.test(err.message)
}

/** The address of the local server, as the user would type it. */
function localAddress(): string {
  const base = currentEndpoints().ollama
  try {
    return new URL(base).origin
  } catch {
    return base
  }
}

/** The text of a call that got no answer, with the client's own words in brackets. */
export function unansweredText(provider: ProviderId, err: unknown): string {
  const cause = errorText(err)
  if (provider === 'ollama') {
    return `No answer from ${SERVICE_NAMES.ollama} at ${localAddress()} (${cause}). Start it, or choose another provider in Settings.`
  }
  return `No answer from ${SERVICE_NAMES[provider]} (${cause}). Check the internet connection, or choose another provider in Settings.`
}
