// Texts of the atom card face and popup: pure helpers.
import type { MediaType } from '../../parsing/media'
import { cutWithEllipsis, TITLE_CHARS } from '../../parsing/textCut'

export const TITLE_LIMIT = TITLE_CHARS

/** The title as the card face shows it: its first 60 characters, then "…" when longer. */
export function cardTitle(title: string): string {
  return cutWithEllipsis(title, TITLE_LIMIT)
}

/** Whether the face shows a body preview: a body that, trimmed, is neither empty nor the trimmed title. */
export function hasPreview(title: string, body: string): boolean {
  const b = body.trim()
  return b !== '' && b !== title.trim()
}

export const MEDIA_ICONS: Readonly<Record<MediaType, string>> = {
  image: '⬜',
  video: '▶',
  audio: '♪',
  doc: '⎗',
  link: '↗',
}

export interface BodyMedia {
  type: 'image' | 'link'
  url: string
  /** The alt text or link text, or the URL when that is empty. */
  label: string
}

/**
 * The Markdown links (or, with `image`, images) of a text, in order: "[", a label
 * up to the next "]", then "(", an address up to the next ")" (at least one
 * character), then ")"; an image starts with "!" before its "[", a link never
 * does. The same as a global search with /!\[([^\]]*)\]\(([^)]+)\)/ (images) or
 * /(?<!!)\[([^\]]*)\]\(([^)]+)\)/ (links), in one pass: every "[" before the same
 * "]" ends its label there, and every label ending before the same ")" ends its
 * address there, so each "]" and ")" is searched for once.
 */
function markdownLinks(body: string, image: boolean): [label: string, url: string][] {
  const found: [string, string][] = []
  let close = -1
  let paren = -1
  let from = 0
  for (;;) {
    const open = body.indexOf('[', from)
    if (open < 0) break
    from = open + 1
    if ((body[open - 1] === '!') !== image) continue
    if (close < open) close = body.indexOf(']', open + 1)
    if (close < 0) break
    if (body[close + 1] !== '(') continue
    if (paren < close + 2) paren = body.indexOf(')', close + 2)
    if (paren < 0) break
    if (paren === close + 2) continue
    found.push([body.slice(open + 1, close), body.slice(close + 2, paren)])
    from = paren + 1
  }
  return found
}

/** Images, then links, written in a body in Markdown. */
export function bodyMedia(body: string): BodyMedia[] {
  const out: BodyMedia[] = []
  for (const [type, image] of [['image', true], ['link', false]] as const) {
    for (const [label, address] of markdownLinks(body, image)) {
      const url = address.trim()
      if (url) out.push({ type, url, label: label.trim() || url })
    }
  }
  return out
}
