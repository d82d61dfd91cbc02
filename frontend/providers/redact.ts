// Provider keys must never reach a log line, an error atom or a status text. Error
// texts of the services can echo a key (whole, or masked with only a few characters
// shown); both forms are replaced before an error leaves the providers.
import { errorText } from '../api/errorText'

const MASKED_KEY = /[\w-]*\*{4,}[\w-]*/g

export function redactSecrets(message: string, secrets: readonly string[]): string {
  let out = message
  for (const s of secrets) {
    if (s && s.length >= 4) out = out.split(s).join('[redacted]')
  }
  return out.replace(MASKED_KEY, '[redacted]')
}

/** The error to raise for a failed provider call: its message with the keys removed. */
export function providerError(err: unknown, secrets: readonly string[]): Error {
  return new Error(redactSecrets(errorText(err), secrets))
}
