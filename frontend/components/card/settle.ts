// Runs a store operation from a click without waiting for it; a failure is
// logged with the given console prefix instead of escaping as an unhandled rejection.
export function settle(label: string, run: () => unknown): void {
  try {
    const result = run()
    if (result instanceof Promise) result.catch((e: unknown) => console.error(label, e))
  } catch (e) {
    console.error(label, e)
  }
}
