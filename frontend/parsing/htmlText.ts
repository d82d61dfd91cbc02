// HTML as text, without a document: tags become blanks and every character
// reference is decoded once, as the page shows it; and the first complete
// element of a kind (a heading, say) found by a linear scan.
import { decodeHTML } from 'entities'

/** Elements that run with the text around them: their tags stand for nothing, so "<b>Use</b>s" reads "Uses". */
export const INLINE_TAGS: ReadonlySet<string> = new Set([
  'a', 'abbr', 'acronym', 'b', 'bdi', 'bdo', 'big', 'cite', 'code', 'data', 'del', 'dfn', 'em', 'font', 'i', 'ins',
  'kbd', 'mark', 'nobr', 'q', 's', 'samp', 'small', 'span', 'strike', 'strong', 'sub', 'sup', 'time', 'tt', 'u', 'var',
])

/** The lower-case name of the tag that starts at `lt` ("<", "/" and the name's letters and digits); "" for a comment or a declaration. */
function tagName(s: string, lt: number, gt: number): string {
  let i = lt + 1
  if (s.charCodeAt(i) === 47) i++
  const start = i
  while (i < gt && /[A-Za-z0-9]/.test(s[i])) i++
  return s.slice(start, i).toLowerCase()
}

const isLetter = (c: number): boolean => (c >= 65 && c <= 90) || (c >= 97 && c <= 122)

/**
 * Whether the "<" at `i` opens a tag as the HTML parser reads one: a letter
 * (a start tag), "/" and a letter (an end tag), "!" (a comment or a document
 * type) or "?" after it. Any other "<" ("<3", "a < b", "<>") is text.
 */
export function opensTag(s: string, i: number): boolean {
  const c = s.charCodeAt(i + 1)
  return isLetter(c) || c === 33 || c === 63 || (c === 47 && isLetter(s.charCodeAt(i + 2)))
}

/**
 * Replaces every tag (a "<" that opens one, up to the next ">") by one blank,
 * or by nothing for the tags of an element that runs with the text.
 * Linear: once a tag has no ">" after it, no later one has either, and the rest
 * is text (the parser drops such an unfinished tag; showing it loses nothing).
 */
function replaceTags(s: string): string {
  let out = ''
  let i = 0
  let from = 0
  for (;;) {
    const lt = s.indexOf('<', from)
    if (lt < 0) break
    if (!opensTag(s, lt)) {
      from = lt + 1
      continue
    }
    const gt = s.indexOf('>', lt + 1)
    if (gt < 0) break
    out += s.slice(i, lt) + (INLINE_TAGS.has(tagName(s, lt, gt)) ? '' : ' ')
    i = from = gt + 1
  }
  return out + s.slice(i)
}

/**
 * The text of some HTML on one line: tags as blanks (those of inline elements as
 * nothing), every named or numeric
 * character reference decoded once (by the HTML standard's table, so "&amp;lt;"
 * reads "&lt;"), runs of white space as one blank, trimmed.
 */
export function htmlToText(html: string): string {
  return decodeHTML(replaceTags(html)).replace(/\s+/g, ' ').trim()
}

/** Whether a UTF-16 unit is white space, as "\s" of a pattern sees it. */
export const isBlank = (c: number): boolean =>
  c === 32 || (c >= 9 && c <= 13) || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
  c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff

/**
 * Whether `htmlToText` of the text is not empty, found without building the
 * text: the first character outside tags that is no white space decides, unless
 * it starts a character reference (which may stand for white space).
 */
export function hasText(html: string): boolean {
  let i = 0
  while (i < html.length) {
    const c = html.charCodeAt(i)
    if (c === 60) {
      const gt = opensTag(html, i) ? html.indexOf('>', i + 1) : -1
      if (gt > i) {
        i = gt + 1
        continue
      }
      // A "<" that opens no tag, and a tag without ">" after it, are text.
      return true
    }
    if (!isBlank(c)) return c === 38 ? htmlToText(html) !== '' : true
    i++
  }
  return false
}

export interface ElementMatch {
  start: number
  end: number
  level: number
  inner: string
}

/**
 * The first complete element of the form <OPEN...>inner</CLOSE...>, where open matches
 * `openTag` (e.g. "<h[1-6]") and close matches `closeTag` (up to the end of the
 * tag's name), the inner part ending at the first closing tag after the opening
 * tag's ">", the element at the ">" after it. Same as the leftmost match of
 * /OPEN[^>]*>([\s\S]*?)CLOSE[^>]*>/i: the ">" of a later opening tag never stands
 * before the first one's, and a later closing tag has no ">" after it when the
 * first has none, so only the first of each needs trying; the search is linear.
 */
export function firstElement(s: string, openTag: RegExp, closeTag: RegExp): ElementMatch | null {
  openTag.lastIndex = 0
  const open = openTag.exec(s)
  if (!open) return null
  const gt = s.indexOf('>', open.index + open[0].length)
  if (gt < 0) return null
  closeTag.lastIndex = gt + 1
  const close = closeTag.exec(s)
  if (!close) return null
  const closeEnd = s.indexOf('>', close.index + close[0].length)
  if (closeEnd < 0) return null
  return {
    start: open.index,
    end: closeEnd + 1,
    level: open[1] ? Number(open[1]) : 0,
    inner: s.slice(gt + 1, close.index),
  }
}

/** Where the HTML parser ends a tag's name: white space, "/" or ">" (what follows up to ">" belongs to the tag). */
const NAME_END = String.raw`(?=[\t\n\f\r />])`
const tagPattern = (source: string): RegExp => new RegExp(source + NAME_END, 'gi')

/**
 * The first complete h1-h6 element of a text (the closing level need not match).
 * Tags are read as the HTML parser reads them, in any case, with white space,
 * line breaks or attributes before their ">", as generated manuals write them.
 */
export const headingElement = (s: string): ElementMatch | null => firstElement(s, tagPattern('<h([1-6])'), tagPattern('</h[1-6]'))

/** The first complete h1 element of a text. */
export const firstH1 = (s: string): ElementMatch | null => firstElement(s, tagPattern('<h1'), tagPattern('</h1'))

/** The text of the first h1 element, else of the first heading of any level; null when neither has words. */
export function firstHeadingText(html: string): string | null {
  for (const heading of [firstH1(html), headingElement(html)]) {
    const text = heading ? htmlToText(heading.inner) : ''
    if (text !== '') return text
  }
  return null
}
