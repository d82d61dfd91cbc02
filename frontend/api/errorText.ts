// The text a failure shows, whatever was thrown: an Error, the host's rejection
// value of a command (a text, or an object with a message), or anything else.

/** The error's message when it has a non-empty one, else its text form. */
export function errorText(err: unknown): string {
  if (err instanceof Error && err.message !== '') return err.message
  if (typeof err === 'object' && err !== null && typeof (err as { message?: unknown }).message === 'string') {
    const m = (err as { message: string }).message
    if (m !== '') return m
  }
  return String(err)
}
