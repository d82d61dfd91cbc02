// Local text parsers: pure functions that tell what kind of text this is and
// split it into sections without any language model. None keeps state and none
// throws. Lengths and cuts count UTF-16 code units.
//
// A few patterns that a regular-expression engine would run in quadratic time on
// hostile input (unclosed tags, unclosed reasoning blocks, long runs of blanks
// before a missing closing fence) are written as small scanners that give the
// same results in one pass.

export interface SectionItem {
  title: string
  raw_content: string
  /** Index in the same list of the item this one belongs under; null or absent = top level. */
  parent_index?: number | null
}

export type TextKind = 'html' | 'chat' | 'markdown' | 'text'

const HTML_MARK = /<h[1-6][\s>]|<p[\s>]|<article[\s>]/i
const CHAT_MARK = /^(User|Human|Assistant|AI)\s*:/im
const MARKDOWN_MARK = /^#{1,3}\s+\S/m

export function detectTextKind(text: string): TextKind {
  if (HTML_MARK.test(text)) return 'html'
  if (CHAT_MARK.test(text)) return 'chat'
  if (MARKDOWN_MARK.test(text)) return 'markdown'
  return 'text'
}

/**
 * Replaces every tag ("<" followed by at least one character that is not ">", then ">")
 * by one blank. Same result as a global replace of /<[^>]+>/ but linear: once a "<"
 * has no ">" after it, no later "<" can start a tag either.
 */
function replaceTags(s: string): string {
  let out = ''
  let i = 0
  for (;;) {
    const lt = s.indexOf('<', i)
    if (lt < 0) break
    const gt = s.indexOf('>', lt + 1)
    if (gt < 0) break
    if (gt === lt + 1) {
      // "<>" holds no tag; the search goes on after this "<".
      out += s.slice(i, lt + 1)
      i = lt + 1
      continue
    }
    out += s.slice(i, lt) + ' '
    i = gt + 1
  }
  return out + s.slice(i)
}

export function htmlToText(html: string): string {
  return replaceTags(html)
    .replaceAll('&amp;', '&')
    .replaceAll('&lt;', '<')
    .replaceAll('&gt;', '>')
    .replaceAll('&apos;', "'")
    .replaceAll('&quot;', '"')
    .replace(/\s+/g, ' ')
    .trim()
}

export interface ElementMatch {
  start: number
  end: number
  level: number
  inner: string
}

/**
 * The first complete element of the form <OPEN...>inner</CLOSE>, where open matches
 * `openTag` (e.g. "<h[1-6]") and close matches `closeTag`, the inner part ending at
 * the first closing tag after the opening tag's ">". Same as the leftmost match of
 * /OPEN[^>]*>([\s\S]*?)CLOSE/i: the ">" of a later opening tag never stands before the
 * first one's, so only the first opening tag needs trying; this keeps the search linear.
 */
function firstElement(s: string, openTag: RegExp, closeTag: RegExp): ElementMatch | null {
  openTag.lastIndex = 0
  const open = openTag.exec(s)
  if (!open) return null
  const gt = s.indexOf('>', open.index + open[0].length)
  if (gt < 0) return null
  closeTag.lastIndex = gt + 1
  const close = closeTag.exec(s)
  if (!close) return null
  return {
    start: open.index,
    end: close.index + close[0].length,
    level: open[1] ? Number(open[1]) : 0,
    inner: s.slice(gt + 1, close.index),
  }
}

/** The first complete h1-h6 element of a text (the closing level need not match). */
export const headingElement = (s: string): ElementMatch | null => firstElement(s, /<h([1-6])/gi, /<\/h[1-6]>/gi)

export function splitHtmlHeadings(html: string, deep = false): SectionItem[] {
  const pieces = html.split(/(?=<h[1-6][\s>])/i)
  const open = new Map<number, number>()
  const items: SectionItem[] = []
  for (const piece of pieces) {
    const trimmed = piece.trim()
    if (trimmed === '' || htmlToText(trimmed) === '') continue
    const heading = headingElement(piece)
    let index: number
    if (!heading) {
      index = items.length
      items.push({ title: 'Introduction', raw_content: trimmed, parent_index: null })
    } else {
      const level = heading.level
      let parent: number | null = null
      for (let l = level - 1; l >= 1; l--) {
        const at = open.get(l)
        if (at !== undefined) {
          parent = at
          break
        }
      }
      for (let l = level; l <= 6; l++) open.delete(l)
      index = items.length
      open.set(level, index)
      items.push({ title: htmlToText(heading.inner), raw_content: trimmed, parent_index: parent })
    }
    if (deep) items.push(...splitHtmlBlocks(piece, index))
  }
  return items
}

function walkBlocks(el: Element, sectionIndex: number, out: SectionItem[]): void {
  for (const child of Array.from(el.children)) {
    const tag = child.tagName.toLowerCase()
    if (tag === 'ul' || tag === 'ol') {
      for (const li of Array.from(child.children)) {
        if (li.tagName.toLowerCase() !== 'li') continue
        const text = (li.textContent ?? '').trim()
        if (text.length > 3) out.push({ title: text, raw_content: text, parent_index: sectionIndex })
      }
    } else if (tag === 'p' || tag === 'blockquote' || tag === 'pre') {
      const text = (child.textContent ?? '').trim()
      if (text.length > 3) out.push({ title: text, raw_content: text, parent_index: sectionIndex })
    } else {
      walkBlocks(child, sectionIndex, out)
    }
  }
}

const BLOCK_START_TAG = /<(?:ul|ol|p|blockquote|pre)(?=[\s/>])/i

/** List items, paragraphs, quotes and preformatted blocks of one section, under that section. */
export function splitHtmlBlocks(sectionHtml: string, sectionIndex: number): SectionItem[] {
  const heading = headingElement(sectionHtml)
  const rest = (heading ? sectionHtml.slice(0, heading.start) + sectionHtml.slice(heading.end) : sectionHtml).trim()
  // Only ul, ol, p, blockquote and pre elements give items; without one of those
  // start tags the parser cannot make one that holds text, so the parse is skipped.
  if (rest === '' || !BLOCK_START_TAG.test(rest)) return []
  let doc: Document
  try {
    // An inert document: nothing in it runs, loads or reaches the live page.
    doc = new DOMParser().parseFromString(rest, 'text/html')
  } catch {
    return []
  }
  const out: SectionItem[] = []
  if (doc.body) walkBlocks(doc.body, sectionIndex, out)
  return out
}

export function splitChatTurns(text: string): SectionItem[] {
  const items: SectionItem[] = []
  for (const raw of text.split(/^(?=(?:User|Human|Assistant|AI)\s*:)/im)) {
    const part = raw.trim()
    if (part === '') continue
    const m = /^(\w+)\s*:\s*([\s\S]*)/.exec(part)
    if (!m) continue
    const rest = m[2].trim()
    if (rest === '') continue
    items.push({ title: `${m[1]}: ${rest}`, raw_content: part })
  }
  return items
}

/** A line that opens or closes a fenced code block: three or more backticks or tildes. */
const FENCE_LINE = /^[ \t]*(`{3,}|~{3,})(.*)$/
/** A character that ends a line, as the multi-line "^" of a pattern sees it. */
const LINE_END = /[\n\r\u2028\u2029]/g

/**
 * The offsets of the line starts at which `mark` (a sticky pattern) matches, leaving
 * out the lines of fenced code blocks, fences included: a block opens at a line of
 * three or more backticks (with no backtick after them) or tildes, and closes at the
 * next line of at least as many of the same character with only blanks after them;
 * an unclosed block runs to the end. A shell comment in a code block is no heading.
 */
export function lineStartsOutsideFences(text: string, mark: RegExp): number[] {
  const out: number[] = []
  let fence: { char: string; length: number } | null = null
  let start = 0
  for (;;) {
    LINE_END.lastIndex = start
    const end = LINE_END.exec(text)
    const lineEnd = end ? end.index : text.length
    const f = FENCE_LINE.exec(text.slice(start, lineEnd))
    if (fence) {
      if (f && f[1][0] === fence.char && f[1].length >= fence.length && f[2].trim() === '') fence = null
    } else if (f && !(f[1][0] === '`' && f[2].includes('`'))) {
      fence = { char: f[1][0], length: f[1].length }
    } else {
      mark.lastIndex = start
      if (mark.test(text)) out.push(start)
    }
    if (!end) return out
    start = lineEnd + 1
  }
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

const MD_SECTION_MARK = /#{1,2}\s/y
const MD_HEADING_AT = /#{1,2}\s+(.+)/y

export function splitMarkdownSections(text: string): SectionItem[] {
  const items: SectionItem[] = []
  for (const part of cutBefore(text, lineStartsOutsideFences(text, MD_SECTION_MARK))) {
    if (part.trim() === '') continue
    MD_HEADING_AT.lastIndex = 0
    const m = MD_HEADING_AT.exec(part)
    items.push({ title: m ? m[1].trim() : 'Intro', raw_content: part.trim() })
  }
  return items
}

/**
 * Removes every <think>…</think> block (case-insensitive), each ending at the first
 * closing tag after its opening. Once an opening tag has no closing tag after it, no
 * later one has either, so the scan stops there.
 */
function removeThinkBlocks(s: string): string {
  const openRe = /<think>/gi
  const closeRe = /<\/think>/gi
  let out = ''
  let i = 0
  for (;;) {
    openRe.lastIndex = i
    const open = openRe.exec(s)
    if (!open) break
    closeRe.lastIndex = open.index + open[0].length
    const close = closeRe.exec(s)
    if (!close) break
    out += s.slice(i, open.index)
    i = close.index + close[0].length
  }
  return out + s.slice(i)
}

export function cleanModelReply(reply: string): string {
  let s = removeThinkBlocks(reply)
  s = s.replace(/^```(?:json)?\s*/i, '')
  // A closing fence at the very end, with the white space before it.
  if (s.endsWith('```')) s = s.slice(0, s.length - 3).trimEnd()
  return s.trim()
}

const FILLER = /^(ecco|here is|here's|certo|sure|of course|ok|okay|this is|questo è|di seguito|below you|certainly|absolutely)/i

export function rootTitleOf(text: string, fallback: string): string {
  const [at] = lineStartsOutsideFences(text, MD_HEADING_AT)
  if (at !== undefined) {
    MD_HEADING_AT.lastIndex = at
    return MD_HEADING_AT.exec(text)![1].trim()
  }
  const h1 = firstElement(text, /<h1/gi, /<\/h1>/gi)
  if (h1) return htmlToText(h1.inner)
  for (const line of text.split('\n')) {
    const clean = line.replace(/[#*_`<>]/g, '').trim()
    if (clean.length > 8 && !FILLER.test(clean)) return clean
  }
  return fallback
}
