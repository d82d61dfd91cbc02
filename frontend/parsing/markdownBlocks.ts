// The blocks of a Markdown section without sub-headings, in document order:
// each bullet with the lines that continue it, each paragraph, each block of
// code. A bullet line starts a new block wherever it stands in the list, so a
// nested bullet is a block of its own. A code block (fenced, indented or an
// HTML pre element) stays one block, or part of the bullet it is indented under.
import { CODE_TITLE } from './htmlBlocks'
import { htmlToText } from './htmlText'
import { indentOf, isFencedOrPre, scanMarkdownLines, SETEXT_SOURCE } from './markdownLines'
import { shownMarkdown } from './markdownShown'
import { firstChars, TITLE_CHARS } from './textCut'
import type { SectionItem } from './textParsers'

export interface MarkdownBlock {
  kind: 'bullet' | 'paragraph' | 'code'
  /** The block's lines as written, the bullet's marker and the continuation's indentation left out. */
  text: string
}

/** A bullet line: optional blanks or tabs, one of "-", "*", "+", then white space. */
const BULLET_LINE = /^[ \t]*[-*+]\s+/
/** A thematic break ("* * *", "---"): a line of three or more of one mark, no bullet. */
const BREAK_LINE = /^[ \t]*([-*_])(?:[ \t]*\1){2,}[ \t]*$/
const isBullet = (line: string): boolean => BULLET_LINE.test(line) && !BREAK_LINE.test(line)
/** The heading an atom's text begins with, if it has one: a "#" line, or a line underlined with "=" or "-". */
export const OWN_HEADING_LINE = new RegExp(String.raw`^(?:#{1,6}(?=\s|$)[^\r\n\u2028\u2029]*|` + SETEXT_SOURCE + String.raw`(?=[\r\n]|$))`)

interface Open {
  kind: MarkdownBlock['kind']
  lines: string[]
  /** Where a bullet's text starts: a line indented this far after a blank line still continues it. */
  indent: number
}

/** Removes up to `n` columns of leading blanks. */
function dedent(line: string, n: number): string {
  let i = 0
  let col = 0
  while (i < line.length && col < n && (line[i] === ' ' || line[i] === '\t')) {
    col += line[i] === '\t' ? 4 - (col % 4) : 1
    i++
  }
  return line.slice(i)
}

/** Whether the text holds a bullet line outside code. */
export function hasBullets(text: string): boolean {
  let found = false
  scanMarkdownLines(text, (start, end, kind) => {
    if (!found && kind === 'text' && isBullet(text.slice(start, end))) found = true
  })
  return found
}

/** The blocks of a Markdown text whose heading lines have already been taken apart. */
export function markdownBlocks(text: string): MarkdownBlock[] {
  const blocks: Open[] = []
  let open: Open | null = null
  let blankBefore = false
  /** The block that the code lines being read belong to. */
  let codeOwner: Open | null = null
  let previous = ''
  let lastNonBlank = ''
  scanMarkdownLines(text, (start, end, kind) => {
    const line = text.slice(start, end)
    // A fence runs on line by line; indented code runs on over blank lines.
    const continuesCode = codeOwner !== null && (isFencedOrPre(kind) ? previous === kind : lastNonBlank === 'indented')
    previous = kind
    if (kind === 'blank') {
      blankBefore = true
      if (open) open.lines.push('')
      return
    }
    lastNonBlank = kind
    if (kind === 'hidden') {
      // A comment shows nothing and ends the block before it.
      codeOwner = open = null
      blankBefore = false
      return
    }
    if (isFencedOrPre(kind) || kind === 'indented') {
      let owner = continuesCode ? codeOwner : null
      if (!owner) {
        const underBullet = open?.kind === 'bullet' && (kind === 'indented' || indentOf(line) >= open.indent)
        owner = underBullet ? open : null
        if (!owner) blocks.push((owner = open = { kind: 'code', lines: [], indent: 0 }))
        codeOwner = owner
      }
      owner!.lines.push(owner!.kind === 'bullet' ? dedent(line, owner!.indent) : line)
      blankBefore = false
      return
    }
    codeOwner = null
    if (BREAK_LINE.test(line)) {
      open = null
      blankBefore = true
      return
    }
    const bullet = BULLET_LINE.exec(line)
    if (bullet) {
      // The bullet's text starts where its marker and the blanks after it end.
      const indent = indentOf(bullet[0].replace(/[-*+]/, ' ') + '.')
      blocks.push((open = { kind: 'bullet', lines: [line.slice(bullet[0].length)], indent }))
    } else if (open?.kind === 'bullet' && (!blankBefore || indentOf(line) >= open.indent)) {
      open.lines.push(dedent(line, open.indent))
    } else if (open?.kind === 'paragraph' && !blankBefore) {
      open.lines.push(line)
    } else {
      blocks.push((open = { kind: 'paragraph', lines: [line], indent: 0 }))
    }
    blankBefore = false
  })
  return blocks
    .map((b) => ({ kind: b.kind, text: b.lines.join('\n').trimEnd() }))
    .filter((b) => b.text.trim() !== '')
}

const collapse = (s: string): string => s.replace(/\s+/g, ' ').trim()
const LABEL = /^\*{1,2}([^*:]+)\*{1,2}(:?)\s*([\s\S]*)/
const FENCE = /^[ \t]*(?:`{3,}|~{3,})/
const DELIMITER_CELL = /^:?-+:?$/

/** The line without the blanks and tabs at either end (the pattern /[ \t]+$/ would scan a run of blanks from each of its blanks). */
function trimBlanks(line: string): string {
  let start = 0
  let end = line.length
  while (start < end && (line[start] === ' ' || line[start] === '\t')) start++
  while (end > start && (line[end - 1] === ' ' || line[end - 1] === '\t')) end--
  return line.slice(start, end)
}

/**
 * Whether a line is a table's delimiter row: cells of one or more "-", each
 * with an optional ":" at either end, parted by "|", a "|" at either end
 * optional, blanks and tabs around each. Read cell by cell, in one pass.
 */
export function isTableDelimiter(line: string): boolean {
  let row = trimBlanks(line)
  if (row.startsWith('|')) row = row.slice(1)
  if (row.endsWith('|')) row = row.slice(0, -1)
  return row.split('|').every((cell) => DELIMITER_CELL.test(trimBlanks(cell)))
}

/**
 * What a paragraph reads as on one line, and whether that is all of it: a quote
 * without its marks, HTML by its text, a table by its header row (not all of it);
 * character references decoded.
 */
function paragraphLine(text: string): [line: string, whole: boolean] {
  const lines = text.split('\n')
  if (lines[0].trimStart().startsWith('|') && lines.length > 1 && isTableDelimiter(lines[1])) {
    return [shownMarkdown(lines[0]).split('|').map((c) => c.trim()).filter((c) => c !== '').join(' | '), false]
  }
  if (lines[0].trimStart().startsWith('<')) return [htmlToText(text), true]
  return [collapse(shownMarkdown(lines.map((l) => l.replace(/^[ \t]*(?:>[ \t]?)+/, '')).join(' '))), true]
}

/** The code of a block, without its fences and the indentation all its lines share. */
function codeText(text: string): string {
  const lines = text.split('\n')
  if (FENCE.test(lines[0])) {
    lines.shift()
    if (lines.length > 0 && FENCE.test(lines[lines.length - 1])) lines.pop()
  }
  const common = lines.filter((l) => l.trim() !== '').reduce((least, l) => Math.min(least, indentOf(l)), Infinity)
  return lines
    .map((l) => dedent(l, Number.isFinite(common) ? common : 0))
    .join('\n')
    .replace(/^\n+/, '')
    .trimEnd()
}

/** An item titled by the first 60 characters of its line; the popup shows the text when the title does not. */
function cutItem(line: string, text: string, whole = true): SectionItem | null {
  const title = firstChars(line, TITLE_CHARS)
  if (title === '') return null
  return { title, raw_content: text, parent_index: null, body: whole && title === line ? '' : shownMarkdown(text), complete: true }
}

/** A bullet titled by its label in asterisks, else by its first 60 characters; the popup shows the whole bullet. */
function bulletItem(text: string): SectionItem | null {
  const label = LABEL.exec(text)
  if (!label || label[1].trim() === '') return cutItem(collapse(shownMarkdown(text)), text)
  const labelText = shownMarkdown(label[1].trim())
  const title = firstChars(labelText, TITLE_CHARS)
  const rest = label[3].trim()
  // The title shows the whole bullet only when nothing, not even a colon, follows the label.
  const whole = rest === '' && label[2] === '' && title === labelText
  return { title, raw_content: rest || text, parent_index: null, body: whole ? '' : shownMarkdown(text), complete: true }
}

/**
 * The blocks of a Markdown section as items, when it holds bullets: each bullet
 * with its continuation (a label in asterisks as its title), each paragraph,
 * each block of code (titled "Code"). Nothing is left to split in any of them.
 * A section without bullets gives none.
 */
export function markdownItems(text: string): SectionItem[] {
  if (!hasBullets(text)) return []
  const items: (SectionItem | null)[] = markdownBlocks(text).map((b) => {
    if (b.kind === 'bullet') return bulletItem(b.text)
    if (b.kind === 'paragraph') {
      const [line, whole] = paragraphLine(b.text)
      return cutItem(line, b.text, whole)
    }
    const code = codeText(b.text)
    return code === '' ? null : { title: CODE_TITLE, raw_content: b.text, parent_index: null, body: code, complete: true }
  })
  return items.filter((i): i is SectionItem => i !== null)
}
