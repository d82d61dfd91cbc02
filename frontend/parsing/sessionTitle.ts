// The title of a session made from a text the user wrote or pasted: the
// parsers' root-title rule (its first heading, else its first suitable line,
// without Markdown marks), on one line, cut to 50 characters.
import { rootTitleOf } from './textParsers'
import { firstChars } from './textCut'

export const SESSION_TITLE_CHARS = 50

/** The marks the root-title rule takes out of a line. */
const MARKS = /[#*_`<>]/g

const plain = (text: string) => text.replace(MARKS, '').replace(/\s+/g, ' ').trim()

/** The first line that holds more than marks, without them; empty when there is none. */
function firstPlainLine(text: string): string {
  for (const line of text.split('\n')) {
    const clean = plain(line)
    if (clean !== '') return clean
  }
  return ''
}

/** The session title for a text; a text of marks alone keeps its first characters, on one line. */
export function sessionTitleOf(text: string): string {
  const title = plain(rootTitleOf(text, firstPlainLine(text)))
  return firstChars(title !== '' ? title : text.replace(/\s+/g, ' ').trim(), SESSION_TITLE_CHARS)
}
