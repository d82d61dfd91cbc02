// The lines of a Markdown text and which of them are code: fenced code blocks
// (their fences included), indented code blocks and the lines of an HTML pre
// element; and which are hidden in an HTML comment. A shell comment or a "- "
// line in code, or a heading in a comment, is no heading and no bullet.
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

/**
 * What a line is: text, blank, part of a fenced block (its fences included) or
 * of a pre element, indented code, or part of an HTML comment that begins a line.
 */
export type LineKind = 'text' | 'blank' | 'fenced' | 'pre' | 'indented' | 'hidden'

/** A line of a fenced block or of a pre element. */
export const isFencedOrPre = (kind: LineKind): boolean => kind === 'fenced' || kind === 'pre'

/** An HTML comment that begins a line opens a block of raw HTML up to the line that holds its "-->". */
const COMMENT_OPEN = /^[ \t]*<!--/
const COMMENT_CLOSE = '-->'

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
 * A line that begins with "<!--" (indented as a fence may be) opens an HTML
 * comment: it and every line up to the one that holds "-->" are hidden, as a
 * Markdown reader passes them to the page, which shows none of it.
 * The scan stops early when `visit` returns true.
 */
export function scanMarkdownLines(text: string, visit: (start: number, end: number, kind: LineKind) => boolean | void): void {
  let fence: { char: string; length: number } | null = null
  let inPre = false
  let inComment = false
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
      kind = 'pre'
    } else if (inComment) {
      inComment = !line.includes(COMMENT_CLOSE)
      kind = 'hidden'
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
      } else if (indent <= base + 3 && COMMENT_OPEN.test(line)) {
        inComment = !line.includes(COMMENT_CLOSE)
        kind = 'hidden'
      } else if (PRE_OPEN.test(line)) {
        inPre = !PRE_CLOSE.test(line.slice(line.search(PRE_OPEN)))
        kind = 'pre'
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

/** A line end as Markdown has it: CRLF, LF, or a carriage return alone. */
export const MARKDOWN_LINE_END = String.raw`(?:\r\n?|\n)`

/**
 * The source of a pattern for a setext heading: one line of text (no list item,
 * quote, tag or table row; group 1), then a line of three or more "=" (level 1)
 * or "-" (level 2), up to the end of that line. The text's line stops at every
 * character that ends a line for "^" and `LINE_END` (U+2028 and U+2029 too):
 * a run that crossed them would be scanned again from each line start inside it.
 */
export const SETEXT_SOURCE = String.raw`[ \t]{0,3}([^\s#>|<*+\-][^\r\n\u2028\u2029]*)` + MARKDOWN_LINE_END + String.raw`[ \t]{0,3}(?:={3,}|-{3,})[ \t]*`
/** A setext heading at a given offset (sticky) with the end of its underline. */
export const SETEXT_HEADING = new RegExp(SETEXT_SOURCE + String.raw`(?:` + MARKDOWN_LINE_END + String.raw`|$)`, 'y')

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

/**
 * Where the code spans of a line stand, each from the "`" that opens it to just
 * after the one that closes it: a run of backticks opens one that the next run
 * of as many closes. Each run is looked at once, so hostile lines of unclosed
 * runs cost no more than others.
 */
export function codeSpans(line: string): [start: number, end: number][] {
  const runs = Array.from(line.matchAll(/`+/g), (m) => ({ at: m.index, length: m[0].length }))
  /** For each run, the index of the next run of the same length; -1 when there is none. */
  const next = new Array<number>(runs.length)
  const later = new Map<number, number>()
  for (let i = runs.length - 1; i >= 0; i--) {
    next[i] = later.get(runs[i].length) ?? -1
    later.set(runs[i].length, i)
  }
  const spans: [number, number][] = []
  for (let i = 0; i < runs.length; ) {
    const close = next[i]
    if (close < 0) {
      i++
      continue
    }
    spans.push([runs[i].at, runs[close].at + runs[close].length])
    i = close + 1
  }
  return spans
}

/**
 * The text with its fenced code blocks (fences included) and the code spans of
 * its other lines made blanks, every other character (line ends too) where it
 * stood: what a Markdown reader shows as code is not read as markup.
 */
export function withoutMarkdownCode(text: string): string {
  const parts: string[] = []
  let from = 0
  const blank = (start: number, end: number) => {
    parts.push(text.slice(from, start), ' '.repeat(end - start))
    from = end
  }
  /** The next backtick at or after the line being read; -1 when there is none. */
  let tick = text.indexOf('`')
  scanMarkdownLines(text, (start, end, kind) => {
    if (kind === 'fenced') return blank(start, end)
    if (tick >= 0 && tick < start) tick = text.indexOf('`', start)
    if (kind !== 'text' || tick < 0 || tick >= end) return
    for (const [a, b] of codeSpans(text.slice(start, end))) blank(start + a, start + b)
  })
  parts.push(text.slice(from))
  return parts.join('')
}
