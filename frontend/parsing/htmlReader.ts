// HTML read as the web view's parser reads it, without building a document:
// where each tag starts and ends (a quoted attribute value may hold ">" and
// "<"), and what is no tag at all: comments, document types, CDATA sections,
// the content of script, style and the other raw-text elements, and everything
// inside a template. The text a page shows comes between the tags. One pass
// over the text, whatever it holds.

/** One start or end tag as the parser reads it. */
export interface HtmlTag {
  /** Offset of its "<". */
  start: number
  /** Offset just after its ">". */
  end: number
  /** Its name in lower case; "!doctype" for a document type. */
  name: string
  closing: boolean
}

export interface HtmlVisitor {
  /** A tag the page holds (none inside a template); true stops the reading. */
  tag?(tag: HtmlTag): boolean | void
  /**
   * Text the page holds, from `from` to `to`; `raw` when its character
   * references stand as written (the content of xmp and plaintext). True stops
   * the reading.
   */
  text?(from: number, to: number, raw: boolean): boolean | void
  /** A CDATA section, from its "<![CDATA[" to just after its "]]>" (or the end). */
  cdata?(from: number, to: number): void
}

/** Elements whose content is text up to their end tag and never shown: nothing in them is a tag. */
const HIDDEN_RAW_TEXT = new Set(['script', 'style', 'noscript', 'iframe', 'noembed', 'noframes'])
/** Elements whose content is text up to their end tag, shown as it stands. */
const SHOWN_RAW_TEXT = new Set(['xmp'])
/** Elements whose content is text up to their end tag, character references decoded. */
const ESCAPABLE_RAW_TEXT = new Set(['title', 'textarea'])

const isLetter = (c: number): boolean => (c >= 65 && c <= 90) || (c >= 97 && c <= 122)
/** Tab, line feed, form feed, carriage return or space: where a tag's name ends. */
const isTagSpace = (c: number): boolean => c === 32 || c === 9 || c === 10 || c === 12 || c === 13
/** Where the name of a tag ends: white space, "/" or ">". */
const endsName = (c: number): boolean => isTagSpace(c) || c === 47 || c === 62

// The states of a tag after its name, as the parser's tokenizer has them.
const BEFORE_NAME = 0
const NAME = 1
const AFTER_NAME = 2
const BEFORE_VALUE = 3
const DOUBLE_QUOTED = 4
const SINGLE_QUOTED = 5
const UNQUOTED = 6
const AFTER_QUOTED = 7
const SELF_CLOSING = 8

/**
 * The offset after the ">" that ends a tag whose attributes start at `from`,
 * or -1 when the text ends first. Only a quoted value (one that begins right
 * after "=" and white space) can hold a ">".
 */
function tagEnd(s: string, from: number): number {
  let state = BEFORE_NAME
  for (let i = from; i < s.length; i++) {
    const c = s.charCodeAt(i)
    switch (state) {
      case DOUBLE_QUOTED:
        if (c === 34) state = AFTER_QUOTED
        continue
      case SINGLE_QUOTED:
        if (c === 39) state = AFTER_QUOTED
        continue
      case UNQUOTED:
        if (c === 62) return i + 1
        if (isTagSpace(c)) state = BEFORE_NAME
        continue
      case BEFORE_VALUE:
        if (c === 62) return i + 1
        if (c === 34) state = DOUBLE_QUOTED
        else if (c === 39) state = SINGLE_QUOTED
        else if (!isTagSpace(c)) state = UNQUOTED
        continue
      case NAME:
        if (c === 62) return i + 1
        if (c === 61) state = BEFORE_VALUE
        else if (c === 47) state = SELF_CLOSING
        else if (isTagSpace(c)) state = AFTER_NAME
        continue
      case AFTER_NAME:
        if (c === 62) return i + 1
        if (c === 61) state = BEFORE_VALUE
        else if (c === 47) state = SELF_CLOSING
        else if (!isTagSpace(c)) state = NAME
        continue
      default:
        // Before a name, after a quoted value, after "/": white space waits, "/" and ">" act, anything else starts a name.
        if (c === 62) return i + 1
        if (c === 47) state = SELF_CLOSING
        else if (isTagSpace(c)) state = BEFORE_NAME
        else state = NAME
    }
  }
  return -1
}

/** Whether `name` (lower case) is written at `at`, in any case, and ends there as a tag's name does. */
function nameAt(s: string, at: number, name: string): boolean {
  if (at + name.length > s.length) return false
  for (let k = 0; k < name.length; k++) {
    if ((s.charCodeAt(at + k) | 0x20) !== name.charCodeAt(k)) return false
  }
  const after = s.charCodeAt(at + name.length)
  return Number.isNaN(after) || endsName(after)
}

/** The offset of the "<" of the end tag that closes a raw-text element named `name`, or -1. */
function rawTextEnd(s: string, from: number, name: string): number {
  for (let at = s.indexOf('</', from); at >= 0; at = s.indexOf('</', at + 2)) {
    if (nameAt(s, at + 2, name) && at + 2 + name.length < s.length) return at
  }
  return -1
}

/**
 * The offset of the "<" of the end tag that closes a script, or -1. A script
 * may hold "<!--": until the next "-->", a "<script" in it means that the next
 * "</script" does not close the script (old pages write scripts into the page
 * that way), as the parser's escaped states have it.
 */
function scriptEnd(s: string, from: number): number {
  let escaped = false
  let doubly = false
  for (let i = from; i < s.length; i++) {
    const c = s.charCodeAt(i)
    if (c === 45 && escaped && s.charCodeAt(i + 1) === 45 && s.charCodeAt(i + 2) === 62) {
      escaped = doubly = false
      i += 2
    } else if (c === 60) {
      if (s.charCodeAt(i + 1) === 47 && nameAt(s, i + 2, 'script') && i + 8 < s.length) {
        if (!doubly) return i
        doubly = false
        i += 7
      } else if (!escaped && s.startsWith('<!--', i)) {
        escaped = true
        // The dashes of "<!--" may be those of "-->" too: "<!-->" ends it at once.
        i += 1
      } else if (escaped && !doubly && nameAt(s, i + 1, 'script') && i + 7 < s.length) {
        doubly = true
        i += 6
      }
    }
  }
  return -1
}

/** The offset after the end of a comment whose "<!--" stands at `lt`; the text's length when nothing ends it. */
function commentEnd(s: string, lt: number): number {
  const from = lt + 4
  // "<!-->" and "<!--->" are empty comments.
  if (s.charCodeAt(from) === 62) return from + 1
  if (s.charCodeAt(from) === 45 && s.charCodeAt(from + 1) === 62) return from + 2
  for (let at = s.indexOf('--', from); at >= 0; at = s.indexOf('--', at + 1)) {
    const next = s.charCodeAt(at + 2)
    if (next === 62) return at + 3
    if (next === 33 && s.charCodeAt(at + 3) === 62) return at + 4
  }
  return s.length
}

/** The offset after the next ">" from `from`; the text's length when there is none. */
function upToGreaterThan(s: string, from: number): number {
  const gt = s.indexOf('>', from)
  return gt < 0 ? s.length : gt + 1
}

/**
 * Reads `s` as the web view's parser does and hands every tag and every run of
 * text the page holds to `visit`, in order. A tag the text ends inside (no ">"
 * closes it) is read as text with everything after it, as the page's text
 * would still show it. A CDATA section is skipped whole, as in an SVG image or
 * an XHTML page.
 */
export function readHtml(s: string, visit: HtmlVisitor): void {
  const n = s.length
  /** Templates open around the reading point: their content is no part of the page. */
  let templates = 0
  let i = 0
  const text = (from: number, to: number, raw = false): boolean =>
    templates === 0 && to > from && visit.text !== undefined && visit.text(from, to, raw) === true
  let from = 0
  while (from < n) {
    const lt = s.indexOf('<', from)
    if (lt < 0) break
    const c = s.charCodeAt(lt + 1)
    const closing = c === 47
    if (isLetter(c) || (closing && isLetter(s.charCodeAt(lt + 2)))) {
      const nameStart = closing ? lt + 2 : lt + 1
      let nameEnd = nameStart
      while (nameEnd < n && !endsName(s.charCodeAt(nameEnd))) nameEnd++
      const end = tagEnd(s, nameEnd)
      // No ">" ends the tag: the rest is text.
      if (end < 0) break
      if (text(i, lt)) return
      const name = s.slice(nameStart, nameEnd).toLowerCase()
      if (templates === 0 && visit.tag?.({ start: lt, end, name, closing }) === true) return
      i = from = end
      if (name === 'template') templates = closing ? Math.max(0, templates - 1) : templates + 1
      if (closing) continue
      if (name === 'plaintext') {
        text(end, n, true)
        return
      }
      const hidden = HIDDEN_RAW_TEXT.has(name)
      const shown = SHOWN_RAW_TEXT.has(name)
      if (!hidden && !shown && !ESCAPABLE_RAW_TEXT.has(name)) continue
      const close = name === 'script' ? scriptEnd(s, end) : rawTextEnd(s, end, name)
      const contentEnd = close < 0 ? n : close
      if (!hidden && text(end, contentEnd, shown)) return
      i = from = contentEnd
      continue
    }
    let end: number
    const cdata = c === 33 && s.startsWith('[CDATA[', lt + 2)
    if (cdata) {
      const close = s.indexOf(']]>', lt + 9)
      end = close < 0 ? n : close + 3
    } else if (c === 33) {
      if (s.startsWith('--', lt + 2)) end = commentEnd(s, lt)
      else {
        end = upToGreaterThan(s, lt + 2)
        if (s.slice(lt + 2, lt + 9).toLowerCase() === 'doctype') {
          if (text(i, lt)) return
          if (templates === 0 && visit.tag?.({ start: lt, end, name: '!doctype', closing: false }) === true) return
          i = from = end
          continue
        }
      }
    } else if (c === 63 || (closing && lt + 2 < n)) {
      // "<?" and "</" before anything but a letter open a comment up to the next ">"; "</>" is dropped.
      end = upToGreaterThan(s, lt + 2)
    } else {
      // Any other "<" ("<3", "a < b", "<" at the end) is text.
      from = lt + 1
      continue
    }
    if (text(i, lt)) return
    if (cdata) visit.cdata?.(lt, end)
    i = from = end
  }
  text(i, n)
}

/** The start tags of the given names that the page holds, in order; the first `limit` of them. */
export function startTags(s: string, names: ReadonlySet<string>, limit = Infinity): HtmlTag[] {
  const out: HtmlTag[] = []
  if (limit <= 0) return out
  readHtml(s, {
    tag(t) {
      if (!t.closing && names.has(t.name)) out.push(t)
      return out.length >= limit
    },
  })
  return out
}
