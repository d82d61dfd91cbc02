// The lines of a Markdown text and which of them are code: fenced code blocks
// (their fences included), indented code blocks and the lines of an HTML pre
// element. A shell comment or a "- " line in code is no heading and no bullet.
// One pass over the text, whatever it holds.

/** What ends a line: a CRLF pair as one end, else a character the multi-line "^" of a pattern sees as one. */
const LINE_END = /\r\n|[\n\r\u2028\u2029]/g
/** A line that opens or closes a fenced code block: three or more backticks or tildes. */
const FENCE_LINE = /^[ \t]*(`{3,}|~{3,})(.*)$/
/** The start of a list item, up to where its text begins. */
const LIST_MARKER = /^[ \t]*(?:[-*+]|\d{1,9}[.)])(?:[ \t]+|$)/
/**
 * The end of a tag's name as the HTML parser reads it: white space, "/" or ">".
 * A line may end right after the name, the rest of the tag on the next line, as
 * generated manuals write `<PRE\nCLASS="screen"\n>`.
 */
export const TAG_NAME_END = String.raw`(?=[\t\n\f\r />]|$)`
const PRE_OPEN = new RegExp(String.raw`<pre` + TAG_NAME_END, 'i')
const PRE_CLOSE = new RegExp(String.raw`<\/pre` + TAG_NAME_END, 'i')

/** What a line is: text, blank, part of a fenced block or a pre element, or indented code. */
export type LineKind = 'text' | 'blank' | 'fenced' | 'indented'

/** The column a line's text starts at, a tab reaching the next multiple of 4. */
export function indentOf(line: string): number {
  let col = 0
  for (const ch of line) {
    if (ch === ' ') col++
    else if (ch === '\t') col += 4 - (col % 4)
    else break
  }
  return col
}

/**
 * Calls `visit` with the start, end and kind of every line in order. A fence opens
 * at a line of three or more backticks (with no backtick after them) or tildes,
 * indented at most 3 columns past the text of the list item it stands in, and
 * closes at the next line of at least as many of the same character with only
 * blanks after them; an unclosed block runs to the end. A line indented 4 columns
 * past that text after a blank line (or after indented code) is indented code.
 * The scan stops early when `visit` returns true.
 */
export function scanMarkdownLines(text: string, visit: (start: number, end: number, kind: LineKind) => boolean | void): void {
  let fence: { char: string; length: number } | null = null
  let inPre = false
  /** Where the text of the list item that the lines belong to starts; -1 outside a list. */
  let listIndent = -1
  let previous: LineKind = 'blank'
  let start = 0
  for (;;) {
    LINE_END.lastIndex = start
    const end = LINE_END.exec(text)
    const lineEnd = end ? end.index : text.length
    const line = text.slice(start, lineEnd)
    let kind: LineKind = 'text'
    if (fence) {
      const f = FENCE_LINE.exec(line)
      if (f && f[1][0] === fence.char && f[1].length >= fence.length && f[2].trim() === '') fence = null
      kind = 'fenced'
    } else if (inPre) {
      inPre = !PRE_CLOSE.test(line)
      kind = 'fenced'
    } else if (line.trim() === '') {
      kind = 'blank'
    } else {
      const indent = indentOf(line)
      const marker = LIST_MARKER.exec(line)
      // A line that starts left of the list item's text after a blank line ends the list.
      if (listIndent >= 0 && previous === 'blank' && indent < listIndent && !marker) listIndent = -1
      const base = Math.max(0, listIndent)
      const f = FENCE_LINE.exec(line)
      if (indent >= base + 4 && (previous === 'blank' || previous === 'indented')) {
        kind = 'indented'
      } else if (f && indent <= base + 3 && !(f[1][0] === '`' && f[2].includes('`'))) {
        fence = { char: f[1][0], length: f[1].length }
        kind = 'fenced'
      } else if (PRE_OPEN.test(line)) {
        inPre = !PRE_CLOSE.test(line.slice(line.search(PRE_OPEN)))
        kind = 'fenced'
      } else if (marker) {
        listIndent = marker[0].length
      }
    }
    if (visit(start, lineEnd, kind) === true) return
    // Blank lines inside indented code keep it going.
    if (!(kind === 'blank' && previous === 'indented')) previous = kind
    if (!end) return
    start = lineEnd + end[0].length
  }
}

/** The offsets of the line starts, outside code, at which `mark` (a sticky pattern) matches; the first `limit` of them. */
export function lineStartsOutsideCode(text: string, mark: RegExp, limit = Infinity): number[] {
  const out: number[] = []
  scanMarkdownLines(text, (start, _end, kind) => {
    if (kind !== 'text') return false
    mark.lastIndex = start
    if (mark.test(text)) out.push(start)
    return out.length >= limit
  })
  return out
}

/**
 * The source of a pattern for a setext heading: one line of text (no list item,
 * quote, tag or table row; group 1), then a line of three or more "=" (level 1)
 * or "-" (level 2), up to the end of that line. The text's line stops at every
 * character that ends a line for "^" and `LINE_END` (U+2028 and U+2029 too):
 * a run that crossed them would be scanned again from each line start inside it.
 */
export const SETEXT_SOURCE = String.raw`[ \t]{0,3}([^\s#>|<*+\-][^\r\n\u2028\u2029]*)\r?\n[ \t]{0,3}(?:={3,}|-{3,})[ \t]*`
/** A setext heading at a given offset (sticky) with the end of its underline. */
export const SETEXT_HEADING = new RegExp(SETEXT_SOURCE + String.raw`(?:\r?\n|$)`, 'y')

/**
 * The offsets of the headings outside code that a text is split at: the line
 * starts at which `atx` (a sticky pattern) matches, and the setext headings
 * that stand after a blank line (or first in the text); the first `limit` of them.
 */
export function headingStartsOutsideCode(text: string, atx: RegExp, limit = Infinity): number[] {
  const out: number[] = []
  let afterBlank = true
  scanMarkdownLines(text, (start, _end, kind) => {
    if (kind === 'text') {
      atx.lastIndex = start
      SETEXT_HEADING.lastIndex = start
      if (atx.test(text) || (afterBlank && SETEXT_HEADING.test(text))) out.push(start)
    }
    afterBlank = kind === 'blank'
    return out.length >= limit
  })
  return out
}

/** The text cut before each of the given offsets (ascending); no empty first part. */
export function cutBefore(text: string, starts: readonly number[]): string[] {
  const parts: string[] = []
  let from = 0
  for (const at of starts) {
    if (at === 0) continue
    parts.push(text.slice(from, at))
    from = at
  }
  parts.push(text.slice(from))
  return parts
}
