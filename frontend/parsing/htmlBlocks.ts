// The blocks of one section of a page, in document order: paragraphs, quotes,
// list items, preformatted code, definition lists (a term with its
// descriptions), tables (whole when small, else row by row), captions, and the
// text that stands directly in a container. Each block reads as the page shows
// it: white space collapsed, line breaks where the page breaks lines, code
// kept as it is laid out. A block whose title the card cannot show whole keeps
// its whole text as its body. The HTML is parsed into an inert document by the
// web view's own parser: nothing in it runs, loads or reaches the live page.
import { readHtml } from './htmlReader'
import { headingElement, isBlank } from './htmlText'
import { TITLE_CHARS } from './textCut'

/** The title of a block of code: no line of code ever becomes a title. */
export const CODE_TITLE = 'Code'

/** One block as a reader sees it. */
export interface Block {
  /** What the card shows: the text on one line, a definition's term, a table's caption or first row, or "Code". */
  title: string
  /** What the popup shows besides the title; empty when the title shows it all. */
  body: string
  /** The block's whole text. */
  text: string
}

/** A table of at most this many rows is one block. */
const SMALL_TABLE_ROWS = 6

const HIDDEN = new Set(['script', 'style', 'noscript', 'template', 'head', 'title', 'meta', 'link'])
const CODE = new Set(['pre', 'xmp', 'listing', 'plaintext'])
const LISTS = new Set(['ul', 'ol', 'menu', 'dir'])
/** Elements whose whole text is one block. */
const TEXT_BLOCKS = new Set(['p', 'blockquote', 'address', 'figcaption', 'caption', 'legend', 'summary', 'dt', 'dd', 'li', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6'])
/** Elements that start a line of their own; any other element is inline. */
const BLOCK_LEVEL = new Set([
  ...CODE, ...LISTS, ...TEXT_BLOCKS,
  'article', 'aside', 'body', 'center', 'details', 'dialog', 'div', 'dl', 'fieldset', 'figure', 'footer', 'form',
  'header', 'hgroup', 'hr', 'html', 'main', 'nav', 'section', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr',
])

/** An element is block-level. */
const BLOCK = 1
/** An element ends a line or hides its text (a line break, a block-level or a hidden element). */
const BREAK = 2

/**
 * For every element of the document that holds elements, what the elements
 * inside it are (BLOCK, BREAK or both), found in one pass from the last element
 * to the first (every element comes after its ancestors in document order, so
 * its own marks are complete when it hands them to its parent). Asking each
 * element in turn would read a subtree again at every level above it.
 */
function marksInside(root: Element): Map<Element, number> {
  const inside = new Map<Element, number>()
  const all = root.getElementsByTagName('*')
  for (let i = all.length - 1; i >= 0; i--) {
    const el = all[i]
    const tag = el.localName
    const own = (BLOCK_LEVEL.has(tag) ? BLOCK | BREAK : 0) | (tag === 'br' || HIDDEN.has(tag) ? BREAK : 0)
    const marks = own | (inside.get(el) ?? 0)
    const parent = el.parentElement
    if (marks !== 0 && parent !== null) inside.set(parent, (inside.get(parent) ?? 0) | marks)
  }
  return inside
}

/** The marks of the document being read; set by `htmlBlocks` for the time of its walk. */
let marks = new Map<Element, number>()
/** Whether an element holds a block-level element. */
const blocksInside = (el: Element): boolean => ((marks.get(el) ?? 0) & BLOCK) !== 0
/** Whether an element holds something that ends a line or hides text; without, its text is its text content. */
const breaksInside = (el: Element): boolean => ((marks.get(el) ?? 0) & BREAK) !== 0

/**
 * How deep the walk goes before it reads what is below as text. The web view's
 * parser nests elements at most 512 deep; other parsers (jsdom in tests) nest
 * without a cap, and a walk that followed them would run out of stack.
 */
const MAX_DEPTH = 600

const collapse = (s: string): string => s.replace(/\s+/g, ' ').trim()
/** Whether a text has at most `n` characters (a character outside the basic plane is two UTF-16 units). */
function atMost(s: string, n: number): boolean {
  if (s.length <= n) return true
  if (s.length > 2 * n) return false
  let count = 0
  for (const _ of s) if (++count > n) return false
  return true
}
/** Whether the card shows this title whole. */
const fits = (title: string): boolean => atMost(title, TITLE_CHARS)
const tagOf = (el: Element): string => el.localName

/** Text gathered line by line: inline text with its white space collapsed, code lines as they stand. */
class Lines {
  private readonly lines: string[] = []
  private current = ''
  /** How many lines stood before the first line of code; -1 while there is none. */
  private beforeCode = -1
  add(text: string): void {
    this.current += text
  }
  /** Whether nothing but white space was gathered. */
  blank(): boolean {
    return this.lines.length === 0 && !/\S/.test(this.current)
  }
  /** Ends the current line. */
  break(): void {
    const line = collapse(this.current)
    if (line !== '') this.lines.push(line)
    this.current = ''
  }
  /** Lines of code, each kept as laid out; blank lines at either end left out. */
  code(text: string): void {
    this.break()
    const lines = text.split(/\r\n|\r|\n/).map((l) => l.trimEnd())
    while (lines.length > 0 && lines[0] === '') lines.shift()
    while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop()
    if (lines.length > 0 && this.beforeCode < 0) this.beforeCode = this.lines.length
    // One at a time: a spread of hundreds of thousands of lines overflows the stack.
    for (const line of lines) this.lines.push(line)
  }
  text(): string {
    this.break()
    return this.lines.join('\n')
  }
  /** The text on one line. */
  line(): string {
    this.break()
    return this.beforeCode < 0 ? this.lines.join(' ') : collapse(this.lines.join(' '))
  }
  /** The text before the first line of code, on one line; all of it without code. */
  lead(): string {
    this.break()
    return collapse((this.beforeCode < 0 ? this.lines : this.lines.slice(0, this.beforeCode)).join(' '))
  }
  hasCode(): boolean {
    return this.beforeCode >= 0
  }
}

/** Adds the text a node shows to `lines`: block-level elements and line breaks end lines. */
function gather(node: Element, lines: Lines, depth = 0): void {
  if (!breaksInside(node) || depth > MAX_DEPTH) {
    lines.add(node.textContent ?? '')
    return
  }
  for (let child = node.firstChild; child; child = child.nextSibling) {
    if (child.nodeType === 3) lines.add((child as Text).data)
    if (child.nodeType !== 1) continue
    const el = child as Element
    const tag = tagOf(el)
    if (HIDDEN.has(tag)) continue
    if (tag === 'br') lines.break()
    else if (CODE.has(tag)) lines.code(el.textContent ?? '')
    else if (BLOCK_LEVEL.has(tag)) {
      lines.break()
      gather(el, lines, depth + 1)
      lines.break()
    } else gather(el, lines, depth + 1)
  }
}

function linesOf(node: Element): Lines {
  const lines = new Lines()
  gather(node, lines)
  return lines
}

const textOf = (node: Element): string => linesOf(node).text()

/** A block titled `title` whose popup shows `rest`, and the title too when the card cuts it. */
function block(title: string, rest: readonly string[], text: string): Block {
  const body = (fits(title) ? rest : [title, ...rest]).filter((p) => p !== '').join('\n')
  return { title, body, text }
}

/**
 * A block of text, titled by its text on one line, or by what stands before
 * the code it holds ("Code" when it begins with code); the popup shows its
 * lines when the title does not show them all.
 */
function textBlock(lines: Lines, out: Block[]): void {
  if (lines.blank()) return
  const text = lines.text()
  const whole = lines.line()
  if (atMost(whole, 3)) return
  const title = !lines.hasCode() ? whole : lines.lead() || CODE_TITLE
  out.push({ title, body: title === whole && fits(title) ? '' : text, text })
}

function codeBlock(el: Element, out: Block[]): void {
  const lines = new Lines()
  lines.code(el.textContent ?? '')
  const code = lines.text()
  if (!atMost(collapse(code), 3)) out.push({ title: CODE_TITLE, body: code, text: code })
}

/** Each run of terms with their descriptions is one block, titled by its first term. */
function definitionBlocks(dl: Element, out: Block[]): void {
  const entries = Array.from(dl.children).flatMap((c) => (tagOf(c) === 'div' ? Array.from(c.children) : [c]))
  const groups: { terms: string[]; descriptions: Lines[] }[] = []
  for (const entry of entries) {
    const tag = tagOf(entry)
    if (tag !== 'dt' && tag !== 'dd') continue
    let group = groups[groups.length - 1]
    if (!group || (tag === 'dt' && group.descriptions.length > 0)) groups.push((group = { terms: [], descriptions: [] }))
    const lines = linesOf(entry)
    if (tag === 'dt') group.terms.push(lines.lead())
    else group.descriptions.push(lines)
  }
  for (const { terms, descriptions } of groups) {
    const named = terms.filter((t) => t !== '')
    const said = descriptions.map((d) => d.text()).filter((t) => t !== '')
    const text = [...named, ...said].join('\n')
    if (atMost(collapse(text), 3)) continue
    if (named.length === 0) descriptions.forEach((d) => textBlock(d, out))
    else out.push(block(named[0], [...named.slice(1), ...said], text))
  }
}

/** A caption as a block of its own. */
function captionBlock(caption: string, out: Block[]): void {
  const lines = new Lines()
  lines.add(caption)
  textBlock(lines, out)
}

/**
 * A table whose cells hold blocks lays a page out: its cells are read as
 * containers. Any other table is data: one block when small (titled by its
 * caption, else its first row), else its caption and then one block per row
 * (titled by its first cell). Cells of a row are joined by " | ".
 */
function tableBlocks(table: HTMLTableElement, out: Block[], depth: number): void {
  const rows = Array.from(table.rows)
  const cells = rows.flatMap((r) => Array.from(r.cells))
  const caption = table.caption ? collapse(textOf(table.caption)) : ''
  if (cells.some(blocksInside)) {
    captionBlock(caption, out)
    for (const cell of cells) walk(cell, out, depth + 1)
    return
  }
  const filled = rows
    .map((r) => Array.from(r.cells).map((c) => collapse(textOf(c))).filter((t) => t !== ''))
    .filter((r) => r.length > 0)
  const rowText = filled.map((r) => r.join(' | '))
  if (filled.length > 0 && filled.length <= SMALL_TABLE_ROWS) {
    const text = [caption, ...rowText].filter((t) => t !== '').join('\n')
    if (atMost(collapse(text), 3)) return
    out.push(caption !== '' ? block(caption, rowText, text) : block(rowText[0], rowText.slice(1), text))
    return
  }
  captionBlock(caption, out)
  filled.forEach((row, i) => {
    if (!atMost(rowText[i], 3)) out.push(block(row[0], [row.slice(1).join(' | ')], rowText[i]))
  })
}

/** The blocks of a container's content, in order; inline content standing in it is a block too. */
function walk(container: Element, out: Block[], depth = 0): void {
  let loose = new Lines()
  if (depth > MAX_DEPTH) {
    gather(container, loose, depth)
    textBlock(loose, out)
    return
  }
  // Text standing between blocks is gathered afresh after each of them: white
  // space kept over to the next block (every line break and indent of a
  // pretty-printed page) would be read again at every block after it.
  const flush = () => {
    textBlock(loose, out)
    loose = new Lines()
  }
  /** The text of an element as one block; its text content when nothing in it breaks a line. */
  const elementBlock = (el: Element) => {
    if (breaksInside(el)) return textBlock(linesOf(el), out)
    const text = collapse(el.textContent ?? '')
    if (!atMost(text, 3)) out.push({ title: text, body: fits(text) ? '' : text, text })
  }
  for (let child = container.firstChild; child; child = child.nextSibling) {
    if (child.nodeType === 3) loose.add((child as Text).data)
    if (child.nodeType !== 1) continue
    const el = child as Element
    const tag = tagOf(el)
    if (HIDDEN.has(tag)) continue
    if (tag === 'br') {
      loose.break()
      continue
    }
    if (!BLOCK_LEVEL.has(tag)) {
      // Inline content joins the loose text, unless it holds blocks of its own.
      if (el.firstElementChild === null) loose.add(el.textContent ?? '')
      else if (!blocksInside(el)) gather(el, loose, depth + 1)
      else {
        flush()
        walk(el, out, depth + 1)
      }
      continue
    }
    flush()
    if (LISTS.has(tag)) {
      for (const item of Array.from(el.children)) {
        if (tagOf(item) === 'li') elementBlock(item)
        else walk(item, out, depth + 1)
      }
    } else if (TEXT_BLOCKS.has(tag)) elementBlock(el)
    else if (CODE.has(tag)) codeBlock(el, out)
    else if (tag === 'dl') definitionBlocks(el, out)
    else if (tag === 'table') tableBlocks(el as HTMLTableElement, out, depth)
    else walk(el, out, depth + 1)
  }
  flush()
}

/**
 * Whether more than `n` characters other than white space stand in the text
 * the page holds (tags read as `htmlToText` reads them). Stops as soon as it
 * knows; linear.
 */
function hasTextBeyond(s: string, n: number): boolean {
  let count = 0
  readHtml(s, {
    text(from, to) {
      for (let i = from; i < to; i++) if (!isBlank(s.charCodeAt(i)) && ++count > n) return true
      return false
    },
  })
  return count > n
}

/**
 * The HTML without its CDATA sections, which hold no part of the page (the
 * heading split skips them too); the web view's parser would read one outside
 * an SVG image as a comment up to its first ">" and show what follows.
 */
function withoutCdata(s: string): string {
  if (!s.includes('<![CDATA[')) return s
  const kept: string[] = []
  let from = 0
  readHtml(s, {
    cdata(start, end) {
      kept.push(s.slice(from, start))
      from = end
    },
  })
  kept.push(s.slice(from))
  return kept.join('')
}

/** The blocks of a section's HTML, its first heading left out. */
export function htmlBlocks(sectionHtml: string): Block[] {
  const heading = headingElement(sectionHtml)
  const rest = withoutCdata((heading ? sectionHtml.slice(0, heading.start) + sectionHtml.slice(heading.end) : sectionHtml).trim())
  // No block's text is longer than all the text outside tags: with 3 characters
  // or fewer there is no block to find, and the parse is skipped.
  if (!hasTextBeyond(rest, 3)) return []
  let doc: Document
  try {
    doc = new DOMParser().parseFromString(rest, 'text/html')
  } catch {
    return []
  }
  const out: Block[] = []
  if (!doc.body) return out
  marks = marksInside(doc.body)
  try {
    walk(doc.body, out)
  } finally {
    marks = new Map()
  }
  return out
}
