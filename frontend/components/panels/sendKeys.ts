// The keys of a text field that sends what was typed: plain Enter sends, plain
// Escape closes. With a modifier held both keep their usual meaning (Shift+Enter
// starts a new line).
export function sendOrCloseKeys(send: () => unknown, close: () => unknown): (e: KeyboardEvent) => void {
  return (e) => {
    const plain = !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey
    if (!plain) return
    if (e.key === 'Enter') {
      e.preventDefault()
      void send()
    } else if (e.key === 'Escape') {
      e.preventDefault()
      close()
    }
  }
}
