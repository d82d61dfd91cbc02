// The title of a session made from a text the user wrote or pasted: the
// parsers' root-title rule (its first heading, else its first suitable line),
// its inline Markdown rendered to the text a reader sees (a link reads as its
// text, an image as its alt text, no marks, task boxes or strike marks,
// character references decoded), on one line, cut to 50 characters. The
// rendering comes before the cut, so a link's address is never cut into.
import { decodeHTMLStrict } from 'entities'
import { detectTextKind, rootTitleOf } from './textParsers'
import { firstChars } from './textCut'

export const SESSION_TITLE_CHARS = 50

/** The marks the root-title rule takes out of a line. */
const MARKS = /[#*_`<>]/g
/** An image, `![alt](src)` or `![alt][ref]`: its alt text stays. */
const IMAGE = /!\[([^[\]]*)\](?:\([^()]*(?:\([^()]*\)[^()]*)*\)|\[[^[\]]*\])/g
/** A link, `[text](href)`, `[text][ref]` or `[text][]`: its text stays. */
const LINK = /\[([^[\]]*)\](?:\([^()]*(?:\([^()]*\)[^()]*)*\)|\[[^[\]]*\])/g
/** Strike-through: its text stays. */
const STRIKE = /~~(.+?)~~/g
/** A list item's marker and its task box at the start of the line. */
const ITEM_START = /^\s*(?:(?:[-+*]|\d{1,9}[.)])\s+)?(?:\[[ xX]\]\s+)?/
/** A code span: its text is shown as written. */
const CODE_SPAN = /(`+)([^`]|[^`][\s\S]*?[^`])\1(?!`)/g

const oneLine = (text: string) => text.replace(/\s+/g, ' ').trim()

/** Text outside code: links and images read as their text, then marks go and references are decoded. */
function shownText(part: string): string {
  let out = part.replace(IMAGE, '$1')
  // A link may hold an image (a badge); the image was read first, so one pass more reads the link.
  for (let i = 0; i < 2; i++) out = out.replace(LINK, '$1')
  return decodeHTMLStrict(out.replace(STRIKE, '$1').replace(MARKS, ''))
}

/** A line of inline Markdown as its reader sees it. */
export function inlineMarkdownText(line: string): string {
  const text = line.replace(ITEM_START, '')
  let out = ''
  let from = 0
  for (const m of text.matchAll(CODE_SPAN)) {
    out += shownText(text.slice(from, m.index)) + m[2]
    from = m.index + m[0].length
  }
  return oneLine(out + shownText(text.slice(from)))
}

/** The first line that holds more than marks, without them; empty when there is none. */
function firstPlainLine(text: string): string {
  for (const line of text.split('\n')) {
    const clean = oneLine(line.replace(MARKS, ''))
    if (clean !== '') return clean
  }
  return ''
}

/** The session title for a text; a text of marks alone keeps its first characters, on one line. */
export function sessionTitleOf(text: string): string {
  const picked = rootTitleOf(text, firstPlainLine(text))
  // A page's heading is already its text, its references decoded.
  const title = detectTextKind(text) === 'html' ? oneLine(picked.replace(MARKS, '')) : inlineMarkdownText(picked)
  return firstChars(title !== '' ? title : oneLine(text), SESSION_TITLE_CHARS)
}
