// Puts a text on the system clipboard: the asynchronous clipboard API where the
// page has it, else a hidden text area and the copy command.

export async function copyText(text: string): Promise<void> {
  if (typeof navigator !== 'undefined' && navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text)
      return
    } catch {
      // Refused (no permission or no focus): try the copy command below.
    }
  }
  const area = document.createElement('textarea')
  area.value = text
  area.setAttribute('readonly', '')
  area.style.position = 'fixed'
  area.style.opacity = '0'
  document.body.append(area)
  try {
    area.select()
    if (!document.execCommand('copy')) throw new Error('the copy command was refused')
  } finally {
    area.remove()
  }
}
