// Pipeline benchmark (not a test): syntactic parse of a 1 MB page, hostile inputs that
// would take quadratic time with naive patterns, and concurrent model expansions
// against a fake local model server with fixed latency. Prints one line per case.
import { JSDOM } from 'jsdom'
import { createPinia, setActivePinia } from 'pinia'
import { startFakeServer } from '../tests/fakes/modelServer'
import { setEndpoints } from '../frontend/providers/clients'
import { useParserOptions } from '../frontend/stores/parserOptions'
import { useSettingsStore } from '../frontend/stores/settings'
import { deepParseWithModel, expandHtml, expandMarkdown, parseTextToAtoms } from '../frontend/parsing/pipeline'
import { cleanModelReply, htmlToText, rootTitleOf, splitHtmlHeadings, splitMarkdownSections, splitChatTurns, detectTextKind } from '../frontend/parsing/textParsers'
import { filterNoise } from '../frontend/parsing/noiseFilter'
import { extractMedia, firstBackgroundImage } from '../frontend/parsing/media'
import { bodyMedia } from '../frontend/components/card/cardText'
import { sessionTitleOf } from '../frontend/parsing/sessionTitle'
import { startTags } from '../frontend/parsing/htmlReader'
import { HEADING_TAGS } from '../frontend/parsing/htmlText'
import type { Atom } from '../frontend/data/records'
import { summary } from './benchFigures'

const dom = new JSDOM('')
;(globalThis as unknown as { DOMParser: typeof DOMParser }).DOMParser = dom.window.DOMParser
setActivePinia(createPinia())

const results: string[] = []
let failures = 0
let limited = 0

async function time<T>(label: string, fn: () => T | Promise<T>, limitMs?: number): Promise<T> {
  const t0 = performance.now()
  const out = await fn()
  const ms = performance.now() - t0
  const over = limitMs !== undefined && ms > limitMs
  if (limitMs !== undefined) limited++
  if (over) failures++
  const line = `${label.padEnd(58)} ${ms.toFixed(1).padStart(9)} ms${limitMs !== undefined ? `  (limit ${limitMs} ms${over ? ', OVER' : ''})` : ''}`
  results.push(line)
  console.log(line)
  return out
}

/** A deterministic page of about `bytes` bytes that looks like a captured article. */
function capturedPage(bytes: number): string {
  let seed = 7
  const rnd = (n: number) => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff), seed % n)
  const words = 'the of and to in is was for on that with as by at from this which are be an or it have not has but were their more can one all also its'.split(' ')
  const sentence = () => {
    const n = 8 + rnd(14)
    const w = Array.from({ length: n }, () => words[rnd(words.length)])
    w[0] = w[0][0].toUpperCase() + w[0].slice(1)
    return w.join(' ') + '.'
  }
  const parts: string[] = [
    '<!doctype html><html><head><title>Captured</title><meta property="og:image" content="/og.png">',
    '<script>window.dataLayer=[];function gtag(){dataLayer.push(arguments)}</script></head><body>',
    '<nav><ul>' + Array.from({ length: 40 }, (_, i) => `<li><a href="/section/${i}">Section ${i}</a></li>`).join('') + '</ul></nav><article>',
  ]
  let size = parts.join('').length
  let h = 0
  while (size < bytes) {
    const level = [1, 2, 2, 3, 3, 3, 4][rnd(7)]
    let chunk = `<h${level} id="h${h}">Heading ${h++} ${sentence()}</h${level}>`
    for (let p = 0; p < 2 + rnd(4); p++) chunk += `<p>${sentence()} ${sentence()} <a href="ref/${h}-${p}.html">ref</a> ${sentence()}</p>`
    if (rnd(3) === 0) chunk += '<ul>' + Array.from({ length: 3 + rnd(5) }, () => `<li>${sentence()}</li>`).join('') + '</ul>'
    if (rnd(5) === 0) chunk += `<figure><img src="img/${h}.jpg" srcset="img/${h}-2x.jpg 2x" alt="${sentence()}"></figure>`
    if (rnd(7) === 0) chunk += `<blockquote>${sentence()}</blockquote><pre>code ${h}</pre>`
    parts.push(chunk)
    size += chunk.length
  }
  parts.push('</article><footer>Follow us on the networks</footer></body></html>')
  return parts.join('')
}

const page = capturedPage(1_000_000)
console.log(`page: ${(page.length / 1e6).toFixed(2)} MB of HTML`)

const settings = useSettingsStore()
const options = useParserOptions()
settings.syntacticDeep = false
let t0 = performance.now()
const flat = await time('syntactic first parse, 1 MB page', () => parseTextToAtoms(page, 's', 'Captured', true, 'syntactic', options))
const flatMs = performance.now() - t0
settings.syntacticDeep = true
t0 = performance.now()
const deep = await time('syntactic first parse, 1 MB page, deep', () => parseTextToAtoms(page, 's', 'Captured', true, 'syntactic', options))
const deepMs = performance.now() - t0
console.log(`  atoms: ${flat.length} flat, ${deep.length} deep`)
await time('noise filter, 1 MB page', () => filterNoise(page))
await time('first parse with noise filtered, 1 MB page', () => parseTextToAtoms(page, 's', 'Captured', false, 'syntactic', options))
await time('expandHtml of the whole page', () => expandHtml({ ...flat[0], raw_content: page }, 's'))
// The page read as the web view's parser reads it: by the tag reader the parsers
// use, beside jsdom's parse into a document (what reading the parsed document
// would cost before it reads anything).
await time('heading start tags of the 1 MB page (tag reader)', () => startTags(page, HEADING_TAGS).length)
await time('htmlToText of the 1 MB page (tag reader)', () => htmlToText(page))
await time('jsdom\'s parse of the 1 MB page into a document', () => new DOMParser().parseFromString(page, 'text/html'))
await time('extractMedia, 1 MB page', () => extractMedia(page, 'https://example.org/article'))

// Hostile inputs: each must finish in milliseconds.
const MB = 1_000_000
const LIMIT = 250
const hostile: [string, () => unknown][] = [
  ['htmlToText: 1M unclosed "<"', () => htmlToText('<'.repeat(MB))],
  ['splitHtmlHeadings: unclosed heading-like tags', () => splitHtmlHeadings('a<h1x>'.repeat(MB / 6))],
  ['splitHtmlHeadings deep: unclosed tags', () => splitHtmlHeadings('<h2>x<'.repeat(MB / 6), true)],
  ['rootTitleOf: unclosed h1 tags', () => rootTitleOf('<h1>'.repeat(MB / 4), 'fb')],
  ['rootTitleOf: "#" and 1M blanks', () => rootTitleOf('#' + ' \n'.repeat(MB / 2), 'fb')],
  ['cleanModelReply: unclosed think blocks', () => cleanModelReply('<think>'.repeat(MB / 7))],
  ['cleanModelReply: 1M blanks, no closing fence', () => cleanModelReply(' '.repeat(MB) + 'x')],
  ['cleanModelReply: fence after 1M blanks', () => cleanModelReply('```json' + ' '.repeat(MB) + '```')],
  ['filterNoise: 1M blanks and a near-miss tail', () => filterNoise('a' + ' '.repeat(MB) + 'does this')],
  ['filterNoise: 1M tabs between phrases', () => filterNoise(('let me know if you have questions' + '\t'.repeat(1000)).repeat(1000))],
  ['detectTextKind: speaker word and 1M blanks', () => detectTextKind('User' + ' '.repeat(MB))],
  ['splitChatTurns: 1M blanks after a speaker', () => splitChatTurns('User' + ' \n'.repeat(MB / 2) + 'x')],
  ['splitMarkdownSections: "##" and 1M line breaks', () => splitMarkdownSections('##' + '\n'.repeat(MB))],
  ['expandMarkdown: 1M blanks on one line', () => expandMarkdown({ ...flat[0], raw_content: ' '.repeat(MB) + 'x' }, 's')],
  ['expandMarkdown: bullet with unclosed label', () => expandMarkdown({ ...flat[0], raw_content: '- **' + 'a'.repeat(MB) }, 's')],
  ['background-image: 1 MB address without end', () => firstBackgroundImage(`background-image:url(${'a'.repeat(MB)}`)],
  ['background-image: 1000 unclosed declarations', () => firstBackgroundImage(('background-image:url(' + 'a'.repeat(1000)).repeat(1000))],
]
for (const [label, fn] of hostile) await time(label, fn, LIMIT)
// Inputs whose output is huge (one item per few bytes): bound by the number of items made.
await time('splitHtmlHeadings: 200k headings without end tags (200k items)', () => splitHtmlHeadings('<h2>a'.repeat(MB / 5)), 1000)
await time('splitHtmlHeadings: 250k tags that never end', () => splitHtmlHeadings('<h2 '.repeat(MB / 4)), LIMIT)
await time('expandMarkdown: 100k heading lines (100k atoms)', () => expandMarkdown({ ...flat[0], raw_content: '## T\n' + '### h\n'.repeat(MB / 10) }, 's'), 1000)
// Inputs that once stalled the window: line separators against Markdown headings,
// unclosed links in a popup's media, blanks in a table's delimiter row, deep
// nesting, a very long pre block, the white space of a pretty-printed page and a
// title of a run of backticks. The nested spans are laid out as the web
// view's parser lays them out: it nests at most 512 deep and puts the rest side
// by side at that depth (jsdom nests without a cap). jsdom's own parse of those
// is slow, and timed on a line of its own; the real web view's figures are in
// the output of tests/e2e/hostileInputs.test.ts.
const chatAtom = (raw: string): Atom => ({ ...flat[0], raw_content: raw, depth: 1 })
const nestedSpans = (n: number) => '<span>'.repeat(511) + '<span></span>'.repeat(n - 511) + 'text<br>here'
const longPre = (lines: number) => '<h1>T</h1><p>Lead.</p><pre>' + 'x = 1\n'.repeat(lines) + '</pre><h2>A</h2><p>After.</p>'
/** A page whose paragraphs each stand on a line of their own after `indent` blanks, as pages are written. */
const indented = (n: number, indent: number) => '<h1>T</h1><div>' + ('\n' + ' '.repeat(indent) + '<p>A paragraph of text.</p>').repeat(n) + '\n</div>'
const separated: [string, () => unknown, number | undefined][] = [
  ['detectTextKind: 40k lines ended by U+2028', () => detectTextKind('a\u2028'.repeat(40000)), LIMIT],
  ['first parse "ai": 40k lines ended by U+2028 pairs', () => parseTextToAtoms('a\u2028\u2028'.repeat(40000), 's', 'Q', true, 'ai', options), LIMIT],
  ['first parse "syntactic": a div of 40k U+2028 lines', () => parseTextToAtoms('<div>' + 'a\u2028'.repeat(40000) + '</div>', 's', 'P', true, 'syntactic', options), LIMIT],
  ['bodyMedia: 20k "["', () => bodyMedia('['.repeat(20000)), LIMIT],
  ['bodyMedia: 80k "["', () => bodyMedia('['.repeat(80000)), LIMIT],
  ['bodyMedia: 20k "[](x"', () => bodyMedia('[](x'.repeat(20000)), LIMIT],
  ['expandMarkdown + bodyMedia: bullet and 30k "["', () => expandMarkdown(chatAtom('- a\n\n' + '['.repeat(30000)), 's').map((a) => bodyMedia(a.body)), LIMIT],
  ['expandMarkdown: table row and 64k blanks', () => expandMarkdown(chatAtom('- a\n\n| h\n' + ' '.repeat(64000) + 'x'), 's'), LIMIT],
  ['jsdom\'s own parse of 50k spans 512 deep', () => new DOMParser().parseFromString(nestedSpans(50_000), 'text/html'), undefined],
  ['expandHtml: 50k spans 512 deep (incl. DOM parse)', () => expandHtml(chatAtom(nestedSpans(50_000)), 's'), 20_000],
  ['jsdom\'s own parse of a pre of 700k lines', () => new DOMParser().parseFromString(longPre(700_000), 'text/html'), undefined],
  ['first parse "syntactic": pre of 700k lines (incl. DOM parse)', () => parseTextToAtoms(longPre(700_000), 's', 'P', true, 'syntactic', options), 10_000],
  ['jsdom\'s own parse of 40k paragraphs on indented lines', () => new DOMParser().parseFromString(indented(40_000, 4), 'text/html'), undefined],
  ['expandHtml: 40k paragraphs on indented lines (incl. DOM parse)', () => expandHtml(chatAtom(indented(40_000, 4)), 's'), 10_000],
  ['jsdom\'s own parse of 2k paragraphs after 1k blanks each', () => new DOMParser().parseFromString(indented(2_000, 1_000), 'text/html'), undefined],
  ['expandHtml: 2k paragraphs after 1k blanks each (incl. DOM parse)', () => expandHtml(chatAtom(indented(2_000, 1_000)), 's'), 10_000],
  ['sessionTitleOf: "# ", 20k backticks, 20k letters', () => sessionTitleOf('# ' + '`'.repeat(20_000) + 'a'.repeat(20_000)), LIMIT],
  ['sessionTitleOf: "# ", 50k backticks, 50k letters', () => sessionTitleOf('# ' + '`'.repeat(50_000) + 'a'.repeat(50_000)), LIMIT],
]
for (const [label, fn, limit] of separated) {
  try {
    await time(label, fn, limit)
  } catch (err) {
    failures++
    console.log(`${label.padEnd(58)} threw ${String(err).slice(0, 80)}`)
  }
}
// The same with the HTML parser in front (its own time dominates; no limit).
await time('extractMedia: 1 MB style attribute (incl. DOM parse)', () => extractMedia(`<div style="background-image:url(${'a'.repeat(MB)}"></div>`))

// Concurrent expansions: 20 deep parses against a fake with 200 ms latency.
const LATENCY = 200
const server = await startFakeServer({
  format: 'ollama',
  latencyMs: LATENCY,
  respond: () => ({
    body: {
      id: 'x',
      object: 'chat.completion',
      created: 1,
      model: 'm',
      choices: [{ index: 0, message: { role: 'assistant', content: '[{"title":"child","body":"b","parent_id":null,"noise":false}]' }, finish_reason: 'stop' }],
    },
  }),
})
setEndpoints({ ollama: server.baseURL })
settings.parserProvider = 'ollama'
const atoms: Atom[] = Array.from({ length: 20 }, (_, i) => ({ ...flat[0], id: `a${i}`, raw_content: `text ${i}`, depth: 1 }))
const expanded = await time(`20 concurrent deep parses, ${LATENCY} ms latency each`, () =>
  Promise.all(atoms.map((a) => deepParseWithModel(a, 's', 'ai', options))),
  LATENCY * 3,
)
await server.close()
const ok = expanded.every((list) => list.length === 1 && list[0].title === 'child')
console.log(`  ${expanded.length} expansions, all answered: ${ok}; the server saw ${server.calls.length} calls`)
if (!ok) failures++

console.log(failures === 0 ? 'all cases within their limits' : `${failures} case(s) over their limits`)
summary('pipeline', 'syntactic first parse of a 1 MB page', `${flatMs.toFixed(0)} ms`, `deep ${deepMs.toFixed(0)} ms`, '-')
summary('pipeline', 'cases over their time limits', `${failures} of ${limited}`, '-', 'none')
process.exit(failures === 0 ? 0 : 1)
