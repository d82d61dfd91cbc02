// Hostile inputs through every parse entry point, run in the real window: the
// parsers as the program bundles them, on the web view's own HTML parser (which
// nests at most 512 deep; jsdom has no cap, so its times do not carry over). No
// row may throw, and each must finish within its limit. The limit is a check for
// a super-linear parse, not a speed goal (bench/pipeline.sh measures the speed):
// a linear parse of these inputs takes at most tens of milliseconds here (the
// largest, a 4 MB page, under a second), while a quadratic one took 1.4 to 66
// seconds in the same web view. A row that parses HTML also pays for the web
// view's parse of it, which the row measures first: its limit adds three times
// that parse.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, launch } from './harness'
import { pageBundle } from './pageBundle'

/** The allowance of every row: over ten times what a linear parse of the small inputs takes on a loaded machine. */
const LIMIT_MS = 1000
/** And per 1,000 characters of input: a linear parse reads a few megabytes a second here, so twice that time at least. */
const LIMIT_MS_PER_1000_CHARS = 0.5

interface Row {
  /** The entry point of window.__kavriHostile. */
  entry: string
  /** The input, as an expression evaluated in the page. */
  input: string
  /** Whether the row parses the input as HTML (its limit then adds three times the web view's parse). */
  html?: boolean
}

const spans = (n: number) => `'<span>'.repeat(${n}) + 'text<br>here'`
/** A page whose paragraphs each stand on a line of their own, indented as pages are written. */
const indented = (n: number, indent: number) => `'<h1>T</h1><div>' + ('\\n' + ' '.repeat(${indent}) + '<p>A paragraph of text.</p>').repeat(${n}) + '\\n</div>'`
/** A heading of a run of backticks, then letters. */
const backticks = (n: number) => `'# ' + '\`'.repeat(${n}) + 'a'.repeat(${n})`
const longPre = `'<h1>T</h1><p>Lead.</p><pre>' + 'x = 1\\n'.repeat(700000) + '</pre><h2>A</h2><p>After.</p>'`

const rows: [string, Row][] = [
  ['text kind of 40,000 lines ended by U+2028', { entry: 'detectTextKind', input: `'a\\u2028'.repeat(40000)` }],
  ['an answer of 40,000 "a" and two U+2028', { entry: 'answer', input: `'a\\u2028\\u2028'.repeat(40000)` }],
  ['a page of a div of 40,000 U+2028 lines', { entry: 'pageImport', input: `'<div>' + 'a\\u2028'.repeat(40000) + '</div>'`, html: true }],
  ['section split of 40,000 U+2029 lines under a heading', { entry: 'splitMarkdownSections', input: `'# T\\n' + 'a\\u2029'.repeat(40000)` }],
  ['root title of 40,000 U+2028 lines', { entry: 'rootTitleOf', input: `'a\\u2028'.repeat(40000)` }],
  ['references decoded in 40,000 U+2028 lines', { entry: 'shownMarkdown', input: `'&amp;\\u2028'.repeat(40000)` }],
  ['media of a body of 20,000 "["', { entry: 'bodyMedia', input: `'['.repeat(20000)` }],
  ['media of a body of 80,000 "["', { entry: 'bodyMedia', input: `'['.repeat(80000)` }],
  ['media of a body of 20,000 "[](x"', { entry: 'bodyMedia', input: `'[](x'.repeat(20000)` }],
  ['"+" on a bullet and 30,000 "[", then its popups\' media', { entry: 'chatExpansion', input: `'- a\\n\\n' + '['.repeat(30000)` }],
  ['a table\'s delimiter row of 64,000 blanks', { entry: 'chatExpansion', input: `'- a\\n\\n| h\\n' + ' '.repeat(64000) + 'x'` }],
  ['Markdown items of 64,000 blanks after a bar', { entry: 'markdownItems', input: `'- a\\n\\n|' + ' \\t'.repeat(32000) + '\\n|' + ' '.repeat(64000) + '-x'` }],
  ['text of 200,000 unclosed tags and references', { entry: 'htmlToText', input: `'<a &amp;'.repeat(200000)` }],
  ['"+" on 200,000 nested spans', { entry: 'pageExpansion', input: spans(200_000), html: true }],
  ['"+" on 800,000 nested spans', { entry: 'pageExpansion', input: spans(800_000), html: true }],
  ['section split of 200,000 nested spans under a heading', { entry: 'splitHtmlHeadings', input: `'<h2>T</h2>' + ${spans(200_000)}`, html: true }],
  ['a page with a pre of 700,000 lines', { entry: 'pageImport', input: longPre, html: true }],
  ['"+" on a page with a pre of 700,000 lines', { entry: 'pageExpansion', input: longPre, html: true }],
  ['"+" on 20,000 paragraphs each on an indented line', { entry: 'pageExpansion', input: indented(20_000, 4), html: true }],
  ['"+" on 40,000 paragraphs each on an indented line', { entry: 'pageExpansion', input: indented(40_000, 4), html: true }],
  ['deep import of 1,000 paragraphs each after 1,000 blanks', { entry: 'deepPageImport', input: indented(1_000, 1_000), html: true }],
  ['deep import of 2,000 paragraphs each after 1,000 blanks', { entry: 'deepPageImport', input: indented(2_000, 1_000), html: true }],
  ['session title of "# ", 20,000 backticks and 20,000 letters', { entry: 'sessionTitle', input: backticks(20_000) }],
  ['session title of "# ", 50,000 backticks and 50,000 letters', { entry: 'sessionTitle', input: backticks(50_000) }],
]

describe('hostile inputs in the real window', () => {
  let app: App

  beforeAll(async () => {
    const script = await pageBundle('tests/e2e/hostileInPage.ts', 'kavriHostile')
    app = await launch()
    await app.waitFor('[data-started="true"]')
    await app.execute(script)
  })

  afterAll(async () => {
    await app?.close()
  })

  it.each(rows)('%s', { timeout: 120_000 }, async (label, row) => {
    const result = await app.execute<{ ms: number; parseMs: number; chars: number; error: string | null }>(`
      const input = ${row.input}
      let parseMs = 0
      if (${row.html === true}) {
        const t = performance.now()
        new DOMParser().parseFromString(input, 'text/html')
        parseMs = performance.now() - t
      }
      const t0 = performance.now()
      try {
        await window.__kavriHostile[${JSON.stringify(row.entry)}](input)
      } catch (err) {
        return { ms: performance.now() - t0, parseMs, chars: input.length, error: String(err) }
      }
      return { ms: performance.now() - t0, parseMs, chars: input.length, error: null }`)
    const limit = LIMIT_MS + (LIMIT_MS_PER_1000_CHARS * result.chars) / 1000 + 3 * result.parseMs
    console.log(`${label}: ${result.ms.toFixed(1)} ms (the web view's parse ${result.parseMs.toFixed(1)} ms; limit ${limit.toFixed(0)} ms)`)
    expect(result.error).toBeNull()
    expect(result.ms).toBeLessThan(limit)
  })
})
