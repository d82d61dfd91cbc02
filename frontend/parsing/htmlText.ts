// HTML as text, without a document: the text a page shows, tags as blanks and
// every character reference decoded once; and the first complete element of a
// kind (a heading, say). Tags are read as the web view's parser reads them
// (htmlReader.ts), in one pass.
import { decodeHTML } from 'entities'
import { readHtml, type HtmlTag } from './htmlReader'

/** Elements that run with the text around them: their tags stand for nothing, so "<b>Use</b>s" reads "Uses". */
export const INLINE_TAGS: ReadonlySet<string> = new Set([
  'a', 'abbr', 'acronym', 'b', 'bdi', 'bdo', 'big', 'cite', 'code', 'data', 'del', 'dfn', 'em', 'font', 'i', 'ins',
  'kbd', 'mark', 'nobr', 'q', 's', 'samp', 'small', 'span', 'strike', 'strong', 'sub', 'sup', 'time', 'tt', 'u', 'var',
])

/**
 * The text of some HTML on one line, as the page shows it: tags as blanks (those
 * of inline elements as nothing), comments, CDATA sections and what script,
 * style, noscript and template elements hold left out, every named or numeric
 * character reference decoded once (by the HTML standard's table, so "&amp;lt;"
 * reads "&lt;"), runs of white space as one blank, trimmed.
 */
export function htmlToText(html: string): string {
  const parts: string[] = []
  readHtml(html, {
    tag(t) {
      if (!INLINE_TAGS.has(t.name)) parts.push(' ')
    },
    text(from, to, raw) {
      const run = html.slice(from, to)
      parts.push(raw ? run : decodeHTML(run))
    },
  })
  return parts.join('').replace(/\s+/g, ' ').trim()
}

/** Whether a UTF-16 unit is white space, as "\s" of a pattern sees it. */
export const isBlank = (c: number): boolean =>
  c === 32 || (c >= 9 && c <= 13) || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
  c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff

/**
 * Whether `htmlToText` of the text is not empty, found without building the
 * text: the first character of the page's text that is no white space decides,
 * unless it starts a character reference (which may stand for white space).
 */
export function hasText(html: string): boolean {
  let found = false
  readHtml(html, {
    text(from, to, raw) {
      for (let i = from; i < to; i++) {
        const c = html.charCodeAt(i)
        if (isBlank(c)) continue
        found = c !== 38 || raw || /\S/.test(decodeHTML(html.slice(from, to)))
        return found
      }
      return false
    },
  })
  return found
}

/** The first element of a kind, from its start tag to the first end tag that may close it. */
export interface ElementMatch {
  /** Offset of its start tag's "<". */
  start: number
  /** Offset just after its end tag's ">". */
  end: number
  /** The digit of a heading's name; 0 for other elements. */
  level: number
  /** What stands between the two tags. */
  inner: string
  /** Offset of `inner`. */
  innerStart: number
}

/**
 * The first start tag named in `open` that the page holds, with everything up
 * to the first end tag after it that is named in `close`; null when either is
 * missing. Tags are read as the parser reads them: in any case, with white
 * space, line breaks or attributes (quoted values may hold ">") before their
 * ">", and none inside comments, scripts or templates.
 */
function firstElement(s: string, open: ReadonlySet<string>, close: ReadonlySet<string>): ElementMatch | null {
  let opened: HtmlTag | null = null
  let match: ElementMatch | null = null
  readHtml(s, {
    tag(t) {
      if (opened === null) {
        if (!t.closing && open.has(t.name)) opened = t
        return false
      }
      if (!t.closing || !close.has(t.name)) return false
      const level = /^h[1-6]$/.test(opened.name) ? Number(opened.name[1]) : 0
      match = { start: opened.start, end: t.end, level, inner: s.slice(opened.end, t.start), innerStart: opened.end }
      return true
    },
  })
  return match
}

export const HEADING_TAGS: ReadonlySet<string> = new Set(['h1', 'h2', 'h3', 'h4', 'h5', 'h6'])
const H1: ReadonlySet<string> = new Set(['h1'])

/** The first complete h1-h6 element of a text (the closing level need not match). */
export const headingElement = (s: string): ElementMatch | null => firstElement(s, HEADING_TAGS, HEADING_TAGS)

/** The first complete h1 element of a text. */
export const firstH1 = (s: string): ElementMatch | null => firstElement(s, H1, H1)

/** The text of the first h1 element, else of the first heading of any level; null when neither has words. */
export function firstHeadingText(html: string): string | null {
  for (const heading of [firstH1(html), headingElement(html)]) {
    const text = heading ? htmlToText(heading.inner) : ''
    if (text !== '') return text
  }
  return null
}
