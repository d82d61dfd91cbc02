// Opens an outside address (from a card, the canvas or the settings dialog) with
// the desktop's default handler. Only http, https and mailto addresses are opened,
// a mail link with its addresses, subject and body only; when the handler refuses,
// the address opens in a new browser window that gets no handle on this page.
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
  const scheme = url.protocol.toLowerCase()
  if (!ALLOWED.has(scheme)) return null
  return scheme === 'mailto:' ? mailLinkToOpen(url) : url.href
}

/** A header field's name as a mail program reads it: percent escapes decoded, case folded. */
function fieldName(raw: string): string {
  return raw.replace(/%([0-9a-f]{2})/gi, (_, hex: string) => String.fromCharCode(parseInt(hex, 16))).toLowerCase()
}

/**
 * A mail link keeps its addresses and only its "subject" and "body" fields (in their
 * order, values as written); every other field and the fragment are dropped. Links come
 * from captured pages, and some mail programs honour fields that attach local files
 * ("attach=/home/u/.ssh/id_rsa") or add recipients.
 */
function mailLinkToOpen(url: URL): string {
  const kept: string[] = []
  for (const field of url.search.slice(1).split('&')) {
    const eq = field.indexOf('=')
    if (eq < 0) continue
    const name = fieldName(field.slice(0, eq))
    if (name === 'subject' || name === 'body') kept.push(name + field.slice(eq))
  }
  return `mailto:${url.pathname}${kept.length > 0 ? `?${kept.join('&')}` : ''}`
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
