// The title of a session made from a text the user wrote or pasted: the
// parsers' root-title rule (its first heading, else its first suitable line),
// its inline Markdown rendered to the text a reader sees (a link reads as its
// text, an image as its alt text, no marks, task boxes or strike marks,
// character references decoded), on one line, cut to 50 characters. The
// rendering comes before the cut, so a link's address is never cut into.
import { decodeHTMLStrict } from 'entities'
import { detectTextKind, rootTitleOf } from './textParsers'
import { codeSpans } from './markdownLines'
import { firstChars } from './textCut'

export const SESSION_TITLE_CHARS = 50

/** Every line end the parsers know: CRLF, LF, a carriage return alone, U+2028 and U+2029. */
const LINE_BREAK = /\r\n|[\n\r\u2028\u2029]/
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
  // A code span's text is shown as written, without the backticks around it.
  for (const [start, end] of codeSpans(text)) {
    let ticks = 0
    while (text.charCodeAt(start + ticks) === 96) ticks++
    out += shownText(text.slice(from, start)) + text.slice(start + ticks, end - ticks)
    from = end
  }
  return oneLine(out + shownText(text.slice(from)))
}

/** The first line that holds more than marks, without them; empty when there is none. */
function firstPlainLine(text: string): string {
  for (const line of text.split(LINE_BREAK)) {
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
