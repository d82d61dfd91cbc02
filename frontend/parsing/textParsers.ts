// Local text parsers: pure functions that tell what kind of text this is and
// split it into sections without any language model. None keeps state and none
// throws. Lengths and cuts count UTF-16 code units.
//
// A few patterns that a regular-expression engine would run in quadratic time on
// hostile input (unclosed tags, unclosed reasoning blocks, long runs of blanks
// before a missing closing fence) are written as small scanners that give the
// same results in one pass. HTML is read as the web view's parser reads it
// (htmlReader.ts): what stands in comments, scripts, styles, noscript,
// templates and CDATA sections is no tag, and quoted attribute values may hold
// ">"; Markdown's code and HTML comments mark no kind and give no title.
import { htmlBlocks, type Block } from './htmlBlocks'
import { startTags } from './htmlReader'
import { firstHeadingText, firstH1, hasText, HEADING_TAGS, headingElement, htmlToText } from './htmlText'
import {
  cutBefore,
  headingStartsOutsideCode,
  lineStartsOutsideCode,
  scanMarkdownLines,
  SETEXT_HEADING,
  SETEXT_SOURCE,
  TAG_NAME_END,
  withoutMarkdownCode,
} from './markdownLines'
import { shownMarkdown } from './markdownShown'
import { TITLE_CHARS } from './textCut'

export { htmlToText, headingElement, type ElementMatch } from './htmlText'
export { cutBefore, lineStartsOutsideCode } from './markdownLines'

export interface SectionItem {
  title: string
  raw_content: string
  /** Index in the same list of the item this one belongs under; null or absent = top level. */
  parent_index?: number | null
  /** The text its popup shows, when the title does not show all of it; absent = empty. */
  body?: string
  /** Nothing is left to split: its atom offers no "+". */
  complete?: boolean
}

export type TextKind = 'html' | 'chat' | 'markdown' | 'text'

/** White space, "/" or ">": where the HTML parser ends a tag's name, whatever follows it before ">". */
const NAME_END = String.raw`[\t\n\f\r />]`
/** An h1-h6, p or article tag written somewhere: the quick test before the text is read as HTML. */
const HTML_MARK = new RegExp(String.raw`<(?:h[1-6]|p|article)` + NAME_END, 'i')
/** The elements whose start tag makes a text HTML. */
const HTML_MARK_TAGS: ReadonlySet<string> = new Set([...HEADING_TAGS, 'p', 'article'])
/** A line that begins with a speaker word and a colon (a sticky pattern), and the same anywhere in a text. */
const CHAT_LINE = /(?:User|Human|Assistant|AI)\s*:/iy
const CHAT_MARK = /^(?:User|Human|Assistant|AI)\s*:/im
/** A heading line of level 1 to 3, or a line of text underlined with "=" or "-" (a sticky pattern), and the same anywhere. */
const MARKDOWN_LINE = new RegExp(String.raw`#{1,3}\s+\S|` + SETEXT_SOURCE + String.raw`\r?$`, 'my')
const MARKDOWN_MARK = new RegExp(String.raw`^(?:#{1,3}\s+\S|` + SETEXT_SOURCE + String.raw`\r?$)`, 'm')
/** A heading line of level 1 to 3 (a sticky pattern), and the same anywhere. */
const MARKDOWN_HEADING_LINE = /#{1,3}\s+\S/y
const MARKDOWN_HEADING_MARK = /^#{1,3}\s+\S/m
/** What Markdown shows as code starts with a backtick or a tilde fence. */
const MAY_HOLD_CODE = /`|~~~/

/**
 * Whether a line outside code matches `line` (a sticky pattern). A text in
 * which `anywhere` (the same at any line start) finds nothing needs no look.
 */
const lineOutsideCode = (text: string, anywhere: RegExp, line: RegExp): boolean =>
  anywhere.test(text) && lineStartsOutsideCode(text, line, 1).length > 0
/** What only a whole page holds. */
const PAGE_MARK = new RegExp(String.raw`<(?:!doctype|html|head|body)` + NAME_END, 'i')
const PAGE_TAGS: ReadonlySet<string> = new Set(['!doctype', 'html', 'head', 'body'])
/** A line that opens a page or one of its parts (a sticky pattern; the blanks before the tag are group 1). */
const PAGE_LINE = new RegExp(String.raw`([ \t]*)<(?:!doctype|html|head|body)` + TAG_NAME_END, 'iy')

/**
 * Whether a text is a whole page: a line outside code begins with a document
 * type or an html, head or body tag, one the page holds (not in a comment or a
 * script). An example page in a code block, or a tag named in a sentence, is none.
 */
function isPage(text: string): boolean {
  if (!PAGE_MARK.test(text)) return false
  const tags = new Set(startTags(text, PAGE_TAGS).map((t) => t.start))
  if (tags.size === 0) return false
  return lineStartsOutsideCode(text, PAGE_LINE).some((start) => {
    PAGE_LINE.lastIndex = start
    return tags.has(start + PAGE_LINE.exec(text)![1].length)
  })
}

/**
 * Whether a text is HTML: a whole page, or a text whose page holds an h1-h6,
 * p or article element (tags in comments, scripts and templates make none).
 * Such a text may still be Markdown with a few HTML lines (a centred logo,
 * badges, line breaks): what it shows as code (fenced blocks, code spans) is no
 * markup, and with more Markdown headings outside code than HTML headings it
 * is no page.
 */
function isHtml(text: string): boolean {
  if (isPage(text)) return true
  if (!HTML_MARK.test(text)) return false
  const shown = MAY_HOLD_CODE.test(text) ? withoutMarkdownCode(text) : text
  if (startTags(shown, HTML_MARK_TAGS, 1).length === 0) return false
  const markdown = MARKDOWN_HEADING_MARK.test(text) ? lineStartsOutsideCode(text, MARKDOWN_HEADING_LINE).length : 0
  return markdown === 0 || markdown <= startTags(shown, HEADING_TAGS, markdown).length
}

/**
 * The kind of a text: a page, a chat transcript, Markdown, or plain text. What
 * stands in Markdown code (fenced or indented blocks, pre elements, code
 * spans) and in HTML comments marks no kind.
 */
export function detectTextKind(text: string): TextKind {
  if (isHtml(text)) return 'html'
  if (lineOutsideCode(text, CHAT_MARK, CHAT_LINE)) return 'chat'
  if (lineOutsideCode(text, MARKDOWN_MARK, MARKDOWN_LINE)) return 'markdown'
  return 'text'
}

/** The text cut before every heading start tag the page holds. */
function cutAtHeadings(html: string): string[] {
  return cutBefore(html, startTags(html, HEADING_TAGS).map((t) => t.start))
}

export function splitHtmlHeadings(html: string, deep = false): SectionItem[] {
  const pieces = cutAtHeadings(html)
  const open = new Map<number, number>()
  const items: SectionItem[] = []
  for (const piece of pieces) {
    const trimmed = piece.trim()
    if (trimmed === '' || !hasText(trimmed)) continue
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
      const title = htmlToText(heading.inner)
      items.push({ title, raw_content: trimmed, parent_index: parent, body: fitsCard(title) ? '' : title })
    }
    if (deep) for (const block of splitHtmlBlocks(piece, index)) items.push(block)
  }
  // Without the block split, a section with sub-sections shows its own text
  // (what stands between its heading and the first sub-heading) in its popup.
  if (!deep) {
    const parents = new Set(items.map((i) => i.parent_index))
    items.forEach((item, i) => {
      if (!parents.has(i)) return
      const intro = htmlBlocks(item.raw_content).map((b) => b.text)
      item.body = [item.body ?? '', ...intro].filter((t) => t !== '').join('\n\n')
    })
  }
  return items
}

const fitsCard = (title: string): boolean => [...title].length <= TITLE_CHARS

const blockItem = (b: Block, sectionIndex: number): SectionItem => ({
  title: b.title,
  raw_content: b.text,
  parent_index: sectionIndex,
  body: b.body,
  complete: true,
})

/**
 * The blocks of one section (its first heading left out) as items under it, in
 * document order; each shows its whole text and offers nothing more to split.
 */
export function splitHtmlBlocks(sectionHtml: string, sectionIndex: number): SectionItem[] {
  return htmlBlocks(sectionHtml).map((b) => blockItem(b, sectionIndex))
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

/** The title of the text before a Markdown text's first heading. */
export const MARKDOWN_INTRO_TITLE = 'Intro'

const MD_SECTION_MARK = /#{1,2}\s/y
const MD_HEADING_AT = /#{1,2}\s+(.+)/y

/** The text of the heading a section begins with ("#", "##" or underlined), if it begins with one. */
function sectionHeading(part: string): string | null {
  MD_HEADING_AT.lastIndex = 0
  SETEXT_HEADING.lastIndex = 0
  const m = MD_HEADING_AT.exec(part) ?? SETEXT_HEADING.exec(part)
  return m ? m[1].trim() : null
}

export function splitMarkdownSections(text: string): SectionItem[] {
  const items: SectionItem[] = []
  for (const part of cutBefore(text, headingStartsOutsideCode(text, MD_SECTION_MARK))) {
    if (part.trim() === '') continue
    const heading = sectionHeading(part)
    const title = heading !== null ? shownMarkdown(heading) : MARKDOWN_INTRO_TITLE
    // A heading the card cuts (badges, a link) is shown whole in the popup.
    items.push({ title, raw_content: part.trim(), body: fitsCard(title) ? '' : title })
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

/**
 * The title of a root atom made from a text. A page is titled as it titles
 * itself: its first h1, else its first heading, else the fallback (its title).
 */
export function rootTitleOf(text: string, fallback: string): string {
  if (detectTextKind(text) === 'html') return firstHeadingText(text) ?? fallback
  const [at] = headingStartsOutsideCode(text, MD_HEADING_AT, 1)
  if (at !== undefined) return sectionHeading(text.slice(at)) ?? fallback
  // An h1 shown as code in Markdown is an example, not a title.
  const h1 = firstH1(MAY_HOLD_CODE.test(text) ? withoutMarkdownCode(text) : text)
  if (h1) return htmlToText(text.slice(h1.innerStart, h1.innerStart + h1.inner.length))
  let title: string | null = null
  // Lines end where Markdown's lines do (a carriage return alone too); lines in an HTML comment show nothing.
  scanMarkdownLines(text, (start, end, kind) => {
    if (kind === 'hidden') return false
    const clean = text.slice(start, end).replace(/[#*_`<>]/g, '').trim()
    if (clean.length > 8 && !FILLER.test(clean)) title = clean
    return title !== null
  })
  return title ?? fallback
}
