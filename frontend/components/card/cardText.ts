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

const IMAGE = /!\[([^\]]*)\]\(([^)]+)\)/g
const LINK = /(?<!!)\[([^\]]*)\]\(([^)]+)\)/g

/** Images, then links, written in a body in Markdown. */
export function bodyMedia(body: string): BodyMedia[] {
  const out: BodyMedia[] = []
  for (const m of body.matchAll(IMAGE)) {
    const url = m[2].trim()
    if (url) out.push({ type: 'image', url, label: m[1].trim() || url })
  }
  for (const m of body.matchAll(LINK)) {
    const url = m[2].trim()
    if (url) out.push({ type: 'link', url, label: m[1].trim() || url })
  }
  return out
}
