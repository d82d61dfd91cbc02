// Text to atoms: the first parse of a whole text (root plus first-level children),
// the expansions of one atom (Markdown, HTML, model deep parse, chain parse) and the
// retry of an unstructured root with a stronger model. Only builds new Atom records;
// placing, storing and undo belong to the callers, which also hand in the settings
// and where the parser calls count their tokens.
import { v4 as uuidv4 } from 'uuid'
import { errorText } from '../api/errorText'
import { newAtom, type Atom, type ParserMode } from '../data/records'
import { callParser, type ParserOptions, type ParserSettings } from '../providers/parser'
import { filterNoise, removeNoiseWithModel } from './noiseFilter'
import { firstChars, TITLE_CHARS } from './textCut'
import {
  buildChainPrompt,
  buildChunkPrompt,
  EXTRACTOR_PROMPT,
  SEMANTIC_PROMPT,
  STRUCTURE_PROMPT,
  type ChainElement,
  type ParseContext,
} from './prompts'
import { htmlBlocks } from './htmlBlocks'
import { markdownItems, OWN_HEADING_LINE } from './markdownBlocks'
import { shownMarkdown } from './markdownShown'
import {
  cleanModelReply,
  cutBefore,
  detectTextKind,
  htmlToText,
  lineStartsOutsideCode,
  MARKDOWN_INTRO_TITLE,
  rootTitleOf,
  splitChatTurns,
  splitHtmlHeadings,
  splitMarkdownSections,
  type SectionItem,
} from './textParsers'

export type { ChainElement, ParseContext } from './prompts'

/** The settings the pipeline reads: those of the parser calls, and two of its own. */
export interface PipelineSettings extends ParserSettings {
  /** The first parse of a text without noise also asks the model to remove it. */
  readonly accurateNoise: boolean
  /** The syntactic split of a page goes below its second heading level. */
  readonly syntacticDeep: boolean
}

export interface PipelineOptions extends ParserOptions {
  readonly settings: PipelineSettings
}

/** One item of a model's deep reply. */
export interface AtomItem {
  title: string
  body: string
  /** Index of another item of the same reply, or null. */
  parent_id: number | null
  noise: boolean
}

/** One item of a model's first-level reply. */
export interface FirstLevelItem {
  title: string
  raw_content: string
}

/** Stronger model for the retry of an unstructured root, by parser provider. */
export const BETTER_MODELS: Readonly<Record<string, string>> = {
  claude: 'claude-sonnet-5',
  gpt: 'gpt-4o',
  gemini: 'gemini-2.5-pro',
}

export const RAW_CONTENT_TITLE = 'Raw content'

const TITLE_CUT = TITLE_CHARS

/** A single child of the atom, one level below it; not parsed unless said. */
function onlyChild(
  atom: Atom,
  sessionId: string,
  f: { title: string; body: string; raw_content: string; children_parsed?: boolean },
): Atom[] {
  return [newAtom({ session_id: sessionId, ...f, parent_id: atom.id, depth: atom.depth + 1, children_parsed: f.children_parsed ?? false })]
}

/** Whether `p` names an item that stands before item `i` of the same list. */
const earlierIndex = (p: unknown, i: number): p is number => typeof p === 'number' && Number.isInteger(p) && p >= 0 && p < i

export function atomsFromSections(items: readonly SectionItem[], sessionId: string, parentId: string, baseDepth = 1): Atom[] {
  const ids = items.map(() => uuidv4())
  const depths = items.map(() => baseDepth)
  const hasChildren = new Set<number>()
  items.forEach((item, i) => {
    const p = item.parent_index
    if (earlierIndex(p, i)) {
      depths[i] = depths[p] + 1
      hasChildren.add(p)
    }
  })
  return items.map((item, i) => {
    const p = item.parent_index
    return newAtom({
      id: ids[i],
      session_id: sessionId,
      title: item.title,
      body: item.body ?? '',
      parent_id: earlierIndex(p, i) ? ids[p] : parentId,
      depth: depths[i],
      raw_content: item.raw_content,
      children_parsed: hasChildren.has(i) || item.complete === true,
    })
  })
}

/**
 * Atoms of a deep reply: an item under the expanded atom at `depth`, an item
 * under another item one level deeper than that item. An item may only hang
 * under an item that stands before it in the reply; any other parent index
 * (out of range, itself, a later item) attaches it to the expanded atom, so the
 * parent chain always ends there.
 */
export function atomsFromReply(items: readonly AtomItem[], sessionId: string, depth: number, parentId: string): Atom[] {
  const ids = items.map(() => uuidv4())
  const depths: number[] = []
  return items.map((item, i) => {
    const nested = earlierIndex(item.parent_id, i)
    depths.push(nested ? depths[item.parent_id as number] + 1 : depth)
    return newAtom({
      id: ids[i],
      session_id: sessionId,
      title: item.title,
      body: item.body,
      parent_id: nested ? ids[item.parent_id as number] : parentId,
      depth: depths[i],
      raw_content: item.body,
      noise: item.noise,
    })
  })
}

export function makeRootAtom(title: string, text: string, sessionId: string): Atom {
  return newAtom({ session_id: sessionId, title, raw_content: text })
}

const asText = (v: unknown): string => {
  if (v === undefined || v === null) return ''
  if (typeof v === 'string') return v
  if (typeof v === 'object') return JSON.stringify(v)
  return String(v)
}

const field = (el: unknown, name: string): unknown =>
  el !== null && typeof el === 'object' ? (el as Record<string, unknown>)[name] : undefined

/** Reads a deep reply; anything but a JSON list is unreadable. */
export function readAtomItems(reply: string): AtomItem[] {
  const parsed: unknown = JSON.parse(cleanModelReply(reply))
  if (!Array.isArray(parsed)) throw new Error('model reply is not a JSON array')
  return parsed.map((el) => {
    const p = field(el, 'parent_id')
    return {
      title: asText(field(el, 'title')),
      body: asText(field(el, 'body')),
      parent_id: typeof p === 'number' ? p : null,
      noise: field(el, 'noise') === true,
    }
  })
}

/** First-level split by the parser model; null when it fails or finds nothing. */
export async function extractFirstLevelFallback(
  text: string,
  mode: ParserMode | string,
  options: ParserOptions,
  model?: string | null,
): Promise<FirstLevelItem[] | null> {
  const prompt = mode === 'semantic' ? SEMANTIC_PROMPT : STRUCTURE_PROMPT
  try {
    const reply = await callParser(text, prompt, options, model ?? undefined)
    const parsed: unknown = JSON.parse(cleanModelReply(reply))
    if (!Array.isArray(parsed) || parsed.length === 0) return null
    return parsed.map((el) => ({ title: asText(field(el, 'title')), raw_content: asText(field(el, 'raw_content')) }))
  } catch (err) {
    const message = errorText(err)
    console.error(`[atom-parser] extractFirstLevelFallback failed — ${message}`)
    options.onFailure?.(message)
    return null
  }
}

/** The first parse of a whole text: the root atom first, then its first-level children. */
export async function parseTextToAtoms(
  text: string,
  sessionId: string,
  title: string,
  includeNoise: boolean,
  mode: ParserMode | string,
  options: PipelineOptions,
): Promise<Atom[]> {
  const { settings } = options
  let t = text
  if (!includeNoise) {
    t = filterNoise(t)
    if (settings.accurateNoise) t = await removeNoiseWithModel(t, options)
  }
  // The root is titled from the text as it came, before a page becomes plain text.
  const rootTitle = mode === 'syntactic' ? title : rootTitleOf(t, title)
  if (mode === 'semantic' && detectTextKind(t) === 'html') t = htmlToText(t)
  const root = makeRootAtom(rootTitle, t, sessionId)

  let items: SectionItem[] | null = null
  if (mode === 'ai') {
    items = splitMarkdownSections(t)
  } else if (mode === 'syntactic') {
    const kind = detectTextKind(t)
    if (kind === 'html') items = splitHtmlHeadings(t, Boolean(settings.syntacticDeep))
    else if (kind === 'chat') items = splitChatTurns(t)
    else if (kind === 'markdown') items = splitMarkdownSections(t)
  } else if (mode === 'semantic') {
    items = await extractFirstLevelFallback(t, 'semantic', options, settings.parserModel)
  }

  if (!items || items.length === 0) {
    root.unstructured = true
    return [root]
  }
  const children = atomsFromSections(items, sessionId, root.id, 1)
  root.children_parsed = true
  return [root, ...children]
}

/** Retries the first-level split of an unstructured root with a stronger model. */
export async function reparseWithBetterModel(
  atom: Atom,
  sessionId: string,
  mode: ParserMode | string,
  options: ParserOptions,
): Promise<Atom[] | null> {
  if (mode === 'manual') return null
  const { settings } = options
  const provider = String(settings.parserProvider)
  const model = Object.hasOwn(BETTER_MODELS, provider) ? BETTER_MODELS[provider] : settings.parserModel
  const items = await extractFirstLevelFallback(atom.raw_content, mode, options, model)
  if (!items) return null
  return atomsFromSections(items, sessionId, atom.id, 1)
}

const firstLine = (s: string): string => s.split('\n')[0].trim()

/** Whether a Markdown text holds words outside tags and comments (a centred logo holds none). */
const hasWords = (text: string): boolean => htmlToText(text) !== ''

/** A section of a split at heading level c: titled by its heading, whose whole text the popup shows when the card cuts it. */
function headingSection(part: string): SectionItem {
  const m = /^#{2,6}\s+(.+)/.exec(part)
  const heading = shownMarkdown(m ? m[1].trim() : firstLine(part))
  const title = firstChars(heading, TITLE_CUT)
  return { title, raw_content: part, parent_index: null, body: title === heading ? '' : heading }
}

/**
 * Expansion of an atom of a chat session by its Markdown headings (the text
 * before the first of them, its own heading left out, as "Intro"), else by its
 * blocks when it holds bullets, else into one child that holds its text without
 * the heading line.
 */
export function expandMarkdown(atom: Atom, sessionId: string): Atom[] {
  const raw = atom.raw_content
  const own = /^(#{2,5})\s/.exec(raw)
  const r = own ? own[1].length : 1
  for (let c = Math.min(r + 1, 6); c <= 6; c++) {
    const starts = new RegExp(`^#{${c}}\\s`)
    const at = lineStartsOutsideCode(raw, new RegExp(`#{${c}}\\s`, 'y'))
    if (at.length === 0) continue
    const parts = cutBefore(raw, at)
      .map((p) => p.trim())
      .filter((p) => starts.test(p))
    if (parts.length === 0) continue
    const lead = raw.slice(0, at[0]).replace(OWN_HEADING_LINE, '').trim()
    const items = parts.map(headingSection)
    if (hasWords(lead)) items.unshift({ title: MARKDOWN_INTRO_TITLE, raw_content: lead, parent_index: null })
    return atomsFromSections(items, sessionId, atom.id, atom.depth + 1)
  }

  const text = raw.replace(OWN_HEADING_LINE, '').trim()
  const items = markdownItems(text)
  if (items.length > 0) return atomsFromSections(items, sessionId, atom.id, atom.depth + 1)

  // Neither sections nor bullets: the text itself becomes readable as one child.
  if (!hasWords(text)) return []
  return onlyChild(atom, sessionId, { title: atom.title, body: shownMarkdown(text), raw_content: text, children_parsed: true })
}

/** A tag, a comment or a document type: the text is markup, whatever kind it was taken for. */
const MARKUP = /<(?:\/?[a-z][a-z0-9-]*[\t\n\f\r />]|!--|!doctype[\t\n\f\r >])/i

/** The text an atom shows without its own heading: Markdown as written, markup as the page shows it, else the text itself. */
function ownText(raw: string, kind: string): string {
  if (kind === 'markdown') return shownMarkdown(raw.replace(OWN_HEADING_LINE, '').trim())
  if (MARKUP.test(raw)) return htmlBlocks(raw).map((b) => b.text).join('\n\n')
  return raw.trim()
}

/**
 * Expansion of an atom of a page session by its HTML or Markdown hierarchy. A
 * split that finds nothing but the atom itself gives one child that shows its
 * text, its own heading left out, and that offers nothing more to split; with
 * no text to show, nothing.
 */
export function expandHtml(atom: Atom, sessionId: string): Atom[] {
  const raw = atom.raw_content
  const kind = detectTextKind(raw)
  // An atom titled by its whole text was made from one block (a paragraph, an
  // item, code) by an earlier version: it is shown as it stands, never split.
  const block = raw.trim() === atom.title.trim()
  const items = block ? [] : kind === 'html' ? splitHtmlHeadings(raw, true) : kind === 'markdown' ? splitMarkdownSections(raw) : []
  const onlyItself = items.length === 1 && items[0].raw_content === raw.trim()
  if (items.length > 0 && !onlyItself) return atomsFromSections(items, sessionId, atom.id, atom.depth + 1)
  const text = block ? raw.trim() : ownText(raw, kind)
  if (text === '') return []
  return onlyChild(atom, sessionId, { title: atom.title, body: text, raw_content: raw, children_parsed: true })
}

/**
 * Deep parse of one atom by the parser model; a reply that cannot be read twice
 * gives a single "Raw content" child. A failed call is raised to the caller.
 */
export async function deepParseWithModel(
  atom: Atom,
  sessionId: string,
  mode: ParserMode | string,
  options: ParserOptions,
  context?: ParseContext | null,
): Promise<Atom[]> {
  const prompt = mode === 'semantic' ? buildChunkPrompt(atom.title, context) : EXTRACTOR_PROMPT
  const items = (await readReply(atom.raw_content, prompt, options)) ?? (await readReply(atom.raw_content, prompt, options))
  if (!items) return onlyChild(atom, sessionId, { title: RAW_CONTENT_TITLE, body: atom.raw_content, raw_content: atom.raw_content })
  return atomsFromReply(items, sessionId, atom.depth + 1, atom.id)
}

/** One parser call read as a deep reply: null when the reply cannot be read; a failed call throws. */
async function readReply(text: string, prompt: string, options: ParserOptions): Promise<AtomItem[] | null> {
  const reply = await callParser(text, prompt, options)
  try {
    return readAtomItems(reply)
  } catch {
    return null
  }
}

/**
 * DeepSearch along the chain of ancestors (page sessions). A failed call or an
 * unreadable reply is tried once more; when the second call fails too, the
 * failure is raised, and a second unreadable reply gives one child of the node.
 */
export async function exploreChain(
  atom: Atom,
  chain: readonly ChainElement[],
  sessionId: string,
  options: ParserOptions,
): Promise<Atom[]> {
  const nodeText = htmlToText(atom.raw_content).trim() || atom.title
  const prompt = buildChainPrompt(chain, { title: atom.title, text: nodeText })
  let items: AtomItem[] | null = null
  try {
    items = await readReply(atom.raw_content, prompt, options)
  } catch {
    // tried again below
  }
  items ??= await readReply(atom.raw_content, prompt, options)
  if (!items) return onlyChild(atom, sessionId, { title: atom.title, body: nodeText, raw_content: atom.raw_content })
  return atomsFromReply(items, sessionId, atom.depth + 1, atom.id)
}
