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

/**
 * Replaces every tag ("<" followed by at least one character that is not ">", then ">")
 * by one blank, or by nothing for the tags of an element that runs with the text.
 * Same result as a global replace of /<[^>]+>/ but linear: once a "<" has no ">" after
 * it, no later "<" can start a tag either.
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
    out += s.slice(i, lt) + (INLINE_TAGS.has(tagName(s, lt, gt)) ? '' : ' ')
    i = gt + 1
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
      const gt = html.indexOf('>', i + 1)
      if (gt > i + 1) {
        i = gt + 1
        continue
      }
      // "<>" and a "<" without ">" after it are text.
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
 * The first complete element of the form <OPEN...>inner</CLOSE>, where open matches
 * `openTag` (e.g. "<h[1-6]") and close matches `closeTag`, the inner part ending at
 * the first closing tag after the opening tag's ">". Same as the leftmost match of
 * /OPEN[^>]*>([\s\S]*?)CLOSE/i: the ">" of a later opening tag never stands before the
 * first one's, so only the first opening tag needs trying; this keeps the search linear.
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
  return {
    start: open.index,
    end: close.index + close[0].length,
    level: open[1] ? Number(open[1]) : 0,
    inner: s.slice(gt + 1, close.index),
  }
}

/**
 * The first complete h1-h6 element of a text (the closing level need not match).
 * A closing tag may hold white space before its ">", as generated manuals write it.
 */
export const headingElement = (s: string): ElementMatch | null => firstElement(s, /<h([1-6])/gi, /<\/h[1-6]\s*>/gi)

/** The text of the first h1 element, else of the first heading of any level; null when neither has words. */
export function firstHeadingText(html: string): string | null {
  for (const heading of [firstElement(html, /<h1/gi, /<\/h1\s*>/gi), headingElement(html)]) {
    const text = heading ? htmlToText(heading.inner) : ''
    if (text !== '') return text
  }
  return null
}
