// Opens an outside address (from a card, the canvas or the settings dialog) with
// the desktop's default handler. Only http, https and mailto addresses are opened;
// when the handler refuses, the address opens in a new browser window that gets no
// handle on this page.
import { openUrl } from '../api/opener'

const ALLOWED = new Set(['http:', 'https:', 'mailto:'])

/**
 * The address to open, or null when it must not be opened: tabs and line
 * breaks removed, trimmed, parsed, and of an allowed scheme.
 */
export function safeLinkAddress(raw: string): string | null {
  if (typeof raw !== 'string') return null
  const cleaned = raw.replace(/[\t\n\r]/g, '').trim()
  if (!cleaned) return null
  let url: URL
  try {
    url = new URL(cleaned)
  } catch {
    return null
  }
  return ALLOWED.has(url.protocol.toLowerCase()) ? url.href : null
}

export interface LinkOpeners {
  open: (url: string) => Promise<void>
  fallback: (url: string) => void
}

const defaultOpeners: LinkOpeners = {
  open: openUrl,
  fallback: (url) => {
    window.open(url, '_blank', 'noopener,noreferrer')
  },
}

/** Opens the address if it is allowed; resolves whether it was handed on. */
export async function openLink(raw: string, openers: LinkOpeners = defaultOpeners): Promise<boolean> {
  const url = safeLinkAddress(raw)
  if (url === null) return false
  try {
    await openers.open(url)
  } catch {
    openers.fallback(url)
  }
  return true
}
