// Media of a captured page: images, videos, sounds, documents and links that its
// HTML points to, made absolute against the page's address, each once per type.
// The HTML is parsed into an inert document; nothing in it runs or loads.

export type MediaType = 'image' | 'video' | 'audio' | 'doc' | 'link'

export interface MediaItem {
  type: MediaType
  url: string
  alt?: string
  text?: string
  og?: boolean
}

const DOCUMENT_ADDRESS = /\.(pdf|doc|docx|xls|xlsx|ppt|pptx|odt|ods|odp)(\?|#|$)/i
// background-image\s*:\s*url\(\s*['"]?([^'")\s]+)['"]?\s*\), first match, case-insensitive:
// the declaration's opening, the address (a run of characters other than quotes, ")" and
// white space) and the closing. Searched by parts so that many unclosed declarations
// cost one pass: whether a candidate succeeds depends only on where its address run
// ends, so every later candidate starting inside a failed run fails the same way.
const BACKGROUND_OPEN = /background-image\s*:\s*url\(\s*['"]?/gi
const ADDRESS_RUN = /[^'")\s]+/y
const BACKGROUND_CLOSE = /['"]?\s*\)/y

export function firstBackgroundImage(style: string): string | null {
  BACKGROUND_OPEN.lastIndex = 0
  let failedRunEnd = -1
  for (let m = BACKGROUND_OPEN.exec(style); m; m = BACKGROUND_OPEN.exec(style)) {
    const start = m.index + m[0].length
    BACKGROUND_OPEN.lastIndex = m.index + 1
    if (start < failedRunEnd) continue
    ADDRESS_RUN.lastIndex = start
    const run = ADDRESS_RUN.exec(style)
    if (!run) continue
    const end = start + run[0].length
    BACKGROUND_CLOSE.lastIndex = end
    if (BACKGROUND_CLOSE.test(style)) return run[0]
    failedRunEnd = end
  }
  return null
}

export function isDocumentAddress(url: string): boolean {
  return DOCUMENT_ADDRESS.test(url)
}

const SCRIPT_SCHEME = 'javascript:'

/**
 * True when a browser's URL parser reads the address with the javascript: scheme. The
 * parser first drops leading C0 controls and spaces and every tab and newline, so
 * "java\tscript:" or "\x01javascript:" are script addresses too. (Trailing controls,
 * which it drops as well, cannot change the scheme.)
 */
function isScriptAddress(url: string): boolean {
  let i = 0
  while (i < url.length && url.charCodeAt(i) <= 0x20) i++
  let k = 0
  for (; i < url.length && k < SCRIPT_SCHEME.length; i++) {
    const c = url.charCodeAt(i)
    if (c === 0x09 || c === 0x0a || c === 0x0d) continue
    const lower = c >= 0x41 && c <= 0x5a ? c + 0x20 : c
    if (lower !== SCRIPT_SCHEME.charCodeAt(k)) return false
    k++
  }
  return k === SCRIPT_SCHEME.length
}

/** Addresses that are never listed: empty, script URLs, bare fragments and the bare root. */
function unwanted(url: string): boolean {
  const t = url.trim()
  return t === '' || /^javascript:/i.test(t) || isScriptAddress(url) || t.startsWith('#') || t === '/'
}

function srcsetAddresses(srcset: string | null): string[] {
  if (!srcset) return []
  return srcset
    .split(',')
    .map((piece) => piece.trim().split(/\s/)[0])
    .filter((u) => !unwanted(u))
}

export function extractMedia(html: string, baseUrl?: string | null): MediaItem[] {
  let doc: Document
  try {
    doc = new DOMParser().parseFromString(html, 'text/html')
  } catch {
    return []
  }
  const out: MediaItem[] = []
  const seen = new Set<string>()

  const add = (candidate: MediaItem): void => {
    let url = candidate.url
    if (baseUrl) {
      try {
        url = new URL(url, baseUrl).href
      } catch {
        // Left as written.
      }
    }
    if (unwanted(url)) return
    const key = `${candidate.type}:${url}`
    if (seen.has(key)) return
    seen.add(key)
    out.push({ ...candidate, url })
  }

  const og = Array.from(doc.querySelectorAll('meta')).find((m) => m.getAttribute('property') === 'og:image')
  const ogContent = og?.getAttribute('content')
  if (ogContent) add({ type: 'image', url: ogContent, og: true })

  for (const img of Array.from(doc.querySelectorAll('img'))) {
    const alt = img.getAttribute('alt')
    const withAlt = (url: string): MediaItem => (alt !== null ? { type: 'image', url, alt } : { type: 'image', url })
    const src = img.getAttribute('src')
    if (src) add(withAlt(src))
    for (const u of srcsetAddresses(img.getAttribute('srcset'))) add(withAlt(u))
  }

  for (const source of Array.from(doc.querySelectorAll('picture > source'))) {
    for (const u of srcsetAddresses(source.getAttribute('srcset'))) add({ type: 'image', url: u })
  }

  for (const el of Array.from(doc.querySelectorAll('[style]'))) {
    const url = firstBackgroundImage(el.getAttribute('style') ?? '')
    if (url !== null) add({ type: 'image', url })
  }

  for (const type of ['video', 'audio'] as const) {
    for (const el of Array.from(doc.querySelectorAll(type))) {
      const src = el.getAttribute('src')
      if (src) add({ type, url: src })
      for (const source of Array.from(el.querySelectorAll('source'))) {
        const s = source.getAttribute('src')
        if (s) add({ type, url: s })
      }
    }
  }

  for (const a of Array.from(doc.querySelectorAll('a[href]'))) {
    const href = a.getAttribute('href') ?? ''
    const text = (a.textContent ?? '').trim()
    const item: MediaItem = { type: isDocumentAddress(href) ? 'doc' : 'link', url: href }
    if (text !== '') item.text = text
    add(item)
  }
  return out
}
