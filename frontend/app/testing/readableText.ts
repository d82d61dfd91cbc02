// What a reader of a document sees, and what a map made from it shows: the
// text blocks of the document (headings, paragraphs, list items, terms and
// descriptions, table cells, captions, text standing directly in a container;
// code left aside), its code lines, and the texts the map's cards and popups
// show whole. Markdown is rendered the way a README host renders it, inline
// HTML included. Used by the tests that check a map can be read.
import MarkdownIt from 'markdown-it'
import type { Atom } from '../../data/records'
import { sessionAtomsOf } from '../../map/shown'
import { TITLE_CHARS } from '../../parsing/textCut'

const markdown = new MarkdownIt({ html: true })

/** Elements that start a block of their own: text before and after them are separate blocks. */
const BLOCK_TAGS = new Set([
  'address', 'article', 'aside', 'blockquote', 'body', 'caption', 'center', 'dd', 'details', 'dialog', 'dir', 'div',
  'dl', 'dt', 'fieldset', 'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header',
  'hgroup', 'hr', 'html', 'legend', 'li', 'main', 'menu', 'nav', 'ol', 'p', 'section', 'summary', 'table', 'tbody',
  'td', 'tfoot', 'th', 'thead', 'tr', 'ul',
])
/** Elements whose text the page does not show. */
const HIDDEN_TAGS = new Set(['script', 'style', 'noscript', 'template', 'head', 'title'])
/** Preformatted elements: code, not text blocks. */
const CODE_TAGS = new Set(['pre', 'xmp', 'listing', 'plaintext'])

/** Every run of white space as one blank, trimmed. */
export const collapse = (s: string): string => s.replace(/\s+/g, ' ').trim()

export interface DocumentText {
  /** The text blocks, white space collapsed, in document order. */
  blocks: string[]
  /** The lines of its code blocks, trimmed, without empty ones. */
  codeLines: string[]
  /** All the text the page shows, code included. */
  visible: string
}

function readBody(body: HTMLElement): DocumentText {
  const blocks: string[] = []
  const codeLines: string[] = []
  const walk = (el: Element) => {
    let run = ''
    const flush = () => {
      const text = collapse(run)
      if (text !== '') blocks.push(text)
      run = ''
    }
    const visit = (node: Node) => {
      for (const child of Array.from(node.childNodes)) {
        if (child.nodeType === 3) {
          run += (child as Text).data
          continue
        }
        if (child.nodeType !== 1) continue
        const tag = (child as Element).tagName.toLowerCase()
        if (HIDDEN_TAGS.has(tag)) continue
        if (tag === 'br') run += '\n'
        else if (CODE_TAGS.has(tag)) {
          flush()
          for (const line of (child.textContent ?? '').split('\n')) if (line.trim() !== '') codeLines.push(line.trim())
        } else if (BLOCK_TAGS.has(tag)) {
          flush()
          walk(child as Element)
        } else visit(child)
      }
    }
    visit(el)
    flush()
  }
  walk(body)
  return { blocks, codeLines, visible: shownText(body) }
}

/** The text an element shows, hidden elements left out: a blank between blocks and at a line break, none around inline elements. */
function shownText(el: Element): string {
  let out = ''
  for (const child of Array.from(el.childNodes)) {
    if (child.nodeType === 3) out += (child as Text).data
    else if (child.nodeType === 1) {
      const tag = (child as Element).tagName.toLowerCase()
      if (HIDDEN_TAGS.has(tag)) continue
      if (tag === 'br') out += '\n'
      else if (BLOCK_TAGS.has(tag) || CODE_TAGS.has(tag)) out += ' ' + shownText(child as Element) + ' '
      else out += shownText(child as Element)
    }
  }
  return out
}

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html')

/** The text blocks of an HTML page. */
export function htmlDocumentText(html: string): DocumentText {
  return readBody(parse(html).body)
}

/** The text blocks of a Markdown text, as rendered. */
export function markdownDocumentText(text: string): DocumentText {
  return htmlDocumentText(markdown.render(text))
}

/**
 * How a part of a Markdown document reads once its marks are rendered: a
 * reference link ("[text][label]", "[text]") reads as its text, as it does in
 * the document, though its definition stands elsewhere in it.
 */
export function renderedMarkdown(document: string): (text: string) => string {
  const env: Parameters<typeof markdown.parse>[1] = {}
  markdown.parse(document, env)
  const references = env.references
  return (text) => shownText(parse(markdown.render(text, { references })).body)
}

export interface Readability {
  blocks: number
  readable: number
  /** Blocks of 3 characters or fewer, which no split keeps as an item of its own, and how many of them can be read all the same. */
  short: number
  shortReadable: number
  missing: string[]
  /** Blocks that the map shows only before a block that comes earlier in the document. */
  outOfOrder: string[]
  codeTitles: string[]
  entities: string[]
}

/**
 * The atoms a map shows once every fold is opened: the session's, without the
 * noise atoms the run hides, without atoms that show a failure.
 */
export function atomsTheMapShows(atoms: readonly Atom[], sessionId: string, includeNoise: boolean): Atom[] {
  return sessionAtomsOf(atoms, sessionId, includeNoise).filter((a) => !a.error)
}

/** The atoms depth first from the roots (atoms whose parent is not among them), each one's children in the order they were added. */
function inReadingOrder(atoms: readonly Atom[]): Atom[] {
  const ids = new Set(atoms.map((a) => a.id))
  const children = new Map<string | null, Atom[]>()
  for (const a of atoms) {
    const parent = a.parent_id !== null && ids.has(a.parent_id) ? a.parent_id : null
    children.set(parent, [...(children.get(parent) ?? []), a])
  }
  const out: Atom[] = []
  const visit = (parent: string | null) => {
    for (const a of children.get(parent) ?? []) {
      out.push(a)
      visit(a.id)
    }
  }
  visit(null)
  return out
}

const WORD = /[\p{L}\p{N}_]/u
const isWord = (c: string | undefined) => c !== undefined && WORD.test(c)

/**
 * Whether `needle` stands in `text` as whole words: where it starts or ends with
 * a letter or digit, the text has none right before or after it.
 */
export function standsIn(text: string, needle: string): boolean {
  if (needle === '') return false
  for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + 1)) {
    const before = isWord(needle[0]) && isWord(text[at - 1])
    const after = isWord(needle[needle.length - 1]) && isWord(text[at + needle.length])
    if (!before && !after) return true
  }
  return false
}

const ENTITY = /&(?:#\d+|#x[0-9a-f]+|[a-z][a-z0-9]{1,31});/gi
const COMMENT_MARK = /^(?:#+|\/\/+|--|;+|\*|[-+])\s*/
const chars = (s: string) => [...s].length
/** Separates the texts of the haystack: no word runs across it. */
const APART = '\u0001'

/**
 * How much of a document a map lets its reader read: a block counts when it
 * stands whole, as whole words, in an atom's body (the popup shows it whole) or
 * in a title the card shows whole. `atoms` are those the map shows (see
 * `atomsTheMapShows`). Both sides are compared as they read: every run of white
 * space one blank. `shown` turns an atom's text into what it reads as (Markdown
 * marks rendered for a Markdown source); a block that stands in the text as the
 * popup shows it, marks and all, counts too.
 */
export function readability(doc: DocumentText, atoms: readonly Atom[], shown: (s: string) => string = (s) => s): Readability {
  const read = (s: string) => {
    const rendered = collapse(shown(s))
    const plain = collapse(s)
    return rendered === plain ? plain : `${rendered}${APART}${plain}`
  }
  // What each atom shows, in the map's reading order: depth first, children in the order they were added.
  const texts = inReadingOrder(atoms).map((a) =>
    [a.body.trim() !== '' ? read(a.body) : '', chars(a.title) <= TITLE_CHARS ? read(a.title) : ''].join(APART),
  )
  const haystack = texts.join(APART)
  const readable = (b: string) => standsIn(haystack, b)
  const long = doc.blocks.filter((b) => chars(b) > 3)
  const short = doc.blocks.filter((b) => chars(b) <= 3)
  const missing = long.filter((b) => !readable(b))
  // Each block must be shown by the atom of an earlier one or by one after it.
  const outOfOrder: string[] = []
  let at = 0
  for (const b of long) {
    if (!readable(b)) continue
    let i = at
    while (i < texts.length && !standsIn(texts[i], b)) i++
    if (i === texts.length) outOfOrder.push(b)
    else at = i
  }

  const prose = doc.blocks.join(APART)
  const code = new Set(
    doc.codeLines.map((l) => collapse(l.replace(COMMENT_MARK, ''))).filter((l) => chars(l) >= 12 && !prose.includes(l)),
  )
  const codeTitles = atoms
    .map((a) => collapse(a.title.replace(COMMENT_MARK, '')))
    .filter((t) => code.has(t) || [...code].some((l) => t.includes(l)))

  const entities: string[] = []
  for (const a of atoms) {
    for (const m of `${a.title}\n${a.body}`.matchAll(ENTITY)) if (!doc.visible.includes(m[0])) entities.push(`${a.title}: ${m[0]}`)
  }
  return {
    blocks: long.length,
    readable: long.length - missing.length,
    short: short.length,
    shortReadable: short.filter(readable).length,
    missing,
    outOfOrder,
    codeTitles,
    entities,
  }
}
