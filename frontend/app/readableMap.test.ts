// @vitest-environment jsdom
// Everything a map is made from can be read on it: a text goes through the first
// parse as a page import or a question does, then "+" is pressed on every atom
// that offers it, as the card does for the session's mode, until none is left.
// Every text block of the input must then stand whole, word for word, in the body
// or in a title shown whole of an atom the map shows (noise the run hides and
// failures do not count), in the order of the input when the map is read
// depth first; no title may be a line of code, and no atom may show an HTML
// entity or a tag the page does not show. Real documents that no one here
// wrote are in fixtures/ (see fixtures/README.md).
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { saveAtoms } from '../data/db'
import { makeSession } from '../data/testing/fixtures'
import { offersExpansion } from '../map/expansionResults'
import { parseTextToAtoms } from '../parsing/pipeline'
import { useAtomsStore } from '../stores/atoms'
import { usePageImportStore } from '../stores/pageImport'
import { useParserOptions } from '../stores/parserOptions'
import { useSessionsStore } from '../stores/sessions'
import { useSettingsStore } from '../stores/settings'
import { useAtomsMap } from '../stores/testing/atomsMap'
import { expandAtom } from './expandAtom'
import { atomsTheMapShows, htmlDocumentText, markdownDocumentText, readability, renderedMarkdown } from './testing/readableText'

useAtomsMap()

type Run = 'syntactic' | 'syntactic deep' | 'ai'

/** The map of a text after the first parse and "+" pressed wherever it is offered. */
async function expandedMap(text: string, run: Run) {
  const mode = run === 'ai' ? 'ai' : 'syntactic'
  useSettingsStore().syntacticDeep = run === 'syntactic deep'
  useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: mode })])
  // A page is imported "Syntactic" without noise; a first start's question keeps it.
  const includeNoise = mode === 'ai'
  usePageImportStore().setIncludeNoise(includeNoise)
  const first = await parseTextToAtoms(text, 's1', 'Page title', includeNoise, mode, useParserOptions())
  const store = useAtomsStore()
  store.addAtoms(first)
  await saveAtoms(first)
  for (let round = 0; ; round++) {
    const parents = new Set(store.atoms.map((a) => a.parent_id))
    const offered = store.atoms.filter((a) => offersExpansion(a, parents.has(a.id)))
    if (offered.length === 0) break
    expect(round, 'rounds of "+"').toBeLessThan(40)
    for (const a of offered) await expandAtom(a.id, mode)
  }
  return { atoms: store.atoms, shown: atomsTheMapShows(store.atoms, 's1', includeNoise) }
}

/** A tag as a page writes it: its name, then anything up to ">" (line breaks and attributes too). */
const TAG = /<\/?[a-z][a-z0-9]*(?:[\t\n\f\r /][^<>]*)?>/gi

/** The tags that stand in an atom's title or body but not in the text the page shows. */
function tagsNotShown(visible: string, atoms: readonly { title: string; body: string }[]): string[] {
  return atoms.flatMap((a) => Array.from(`${a.title}\n${a.body}`.matchAll(TAG), (m) => m[0]).filter((tag) => !visible.includes(tag)))
}

const fixture = (name: string) => readFileSync(join(__dirname, 'fixtures', name), 'utf8')

interface Case {
  name: string
  text: string
  kind: 'html' | 'markdown'
  runs: Run[]
}

const PAGE_RUNS: Run[] = ['syntactic', 'syntactic deep']
const MARKDOWN_RUNS: Run[] = ['ai', 'syntactic']
const LONG = 'This paragraph runs well past the sixty characters that a card shows of a title.'

const cases: Case[] = [
  {
    name: 'a long paragraph and a pre block of C',
    text: `<h2>Memory</h2><p>${LONG}</p><pre>#include &lt;stdlib.h&gt;\nvoid f(void) {\n  int* x = malloc(4);\n}</pre>`,
    kind: 'html',
    runs: PAGE_RUNS,
  },
  {
    name: "a chapter's introduction before its sub-sections",
    text: '<h2>Changes</h2><p>This release fixes the parser.</p><h3>C++</h3><p>New warnings.</p>',
    kind: 'html',
    runs: PAGE_RUNS,
  },
  {
    name: 'text before the first sub-heading of an answer',
    text: '## Changes\n\nThis release fixes the parser.\n\n### C++\n\nNew warnings in the compiler.',
    kind: 'markdown',
    runs: MARKDOWN_RUNS,
  },
  {
    name: 'paragraphs beside bullets and lines that continue a bullet',
    text: '## Setup\n\nInstall the package first.\n\n- **Small.** 130 bytes.\n  No dependencies.\n- Fast to load.',
    kind: 'markdown',
    runs: MARKDOWN_RUNS,
  },
  {
    name: 'a Markdown section that splits into itself',
    text: '# Guide\n\n## Install\n\nRun the installer and reboot.',
    kind: 'markdown',
    runs: MARKDOWN_RUNS,
  },
  {
    name: 'definition lists and tables',
    text:
      '<h2>Options</h2><dl><dt>--tool=&lt;name&gt;</dt><dd>Run the named tool.</dd></dl>' +
      '<table><tr><td>F_OK</td><td>Flag: file is visible</td></tr></table><div>Text standing in a container.</div>',
    kind: 'html',
    runs: PAGE_RUNS,
  },
  {
    name: 'comment lines in a pre block',
    text: '<h2>Rules</h2><pre>cflags = -Wall\n# If left unspecified, builds get the outer $cflags.\nbuild foo.o: cc foo.c</pre>',
    kind: 'html',
    runs: PAGE_RUNS,
  },
  {
    name: 'bullets and headings inside code',
    text:
      '## Config\n\nWrite the workflow file:\n\n```yaml\n- name: build the project\n  run: make all\n```\n\n- first step of all\n- second step\n\n' +
      '## Notes\n\nAn example of a fence:\n\n    ```\n    # not a heading here\n\n### Later\n\nText after the example.',
    kind: 'markdown',
    runs: MARKDOWN_RUNS,
  },
  {
    name: 'character references in headings and text',
    text: '<h2>Don&rsquo;t panic</h2><p>Write &amp;lt; for a less-than sign&hellip; and go on.</p><h2>Caf&eacute; &amp; bar</h2><p>None known&nbsp;so far.</p>',
    kind: 'html',
    runs: PAGE_RUNS,
  },
  {
    name: 'closing tags with white space before ">"',
    text: '<H1\n>Manual</H1\n><H2\n>Usage</H2\n><P\n>Call it once a day.</P\n><H2\n>Bugs</H2\n><P\n>None known so far.</P\n>',
    kind: 'html',
    runs: PAGE_RUNS,
  },
  {
    name: 'a README that opens with an HTML logo',
    text: '<p align="center"><img src="logo.svg"></p>\n\n# Tool\n\nA fast tool for everyone.<br>\n\n## Install\n\nRun the installer.',
    kind: 'markdown',
    runs: MARKDOWN_RUNS,
  },
  {
    name: 'a README that shows an example page in code',
    text:
      '<p align="center"><img src="logo.svg"></p>\n\n# Tool\n\nEmbed it in a page, with its `<body>` tag:\n\n' +
      '```html\n<!DOCTYPE html>\n<html>\n  <body><script src="tool.js"></script></body>\n</html>\n```\n\n' +
      '## Options\n\nEvery option has a default value.\n\n- `--fast`: skip the slow checks',
    kind: 'markdown',
    runs: MARKDOWN_RUNS,
  },
  {
    name: 'headings longer than a card shows, with badges or a link',
    text:
      '# Tool [![CI](https://example.org/tool/ci/badge.svg)](https://example.org/tool/ci)\n\nA small program.\n\n' +
      '## 👉 [Demo in the browser](https://example.org/tool/demo/in-the-browser)\n\n## Usage\n\nRun it once.',
    kind: 'markdown',
    runs: MARKDOWN_RUNS,
  },
  {
    name: 'a bullet that is only a label and a colon',
    text: '## Builds\n\n- **`tool.global.js`**:\n  - For direct use in the browser.\n- **Small.**',
    kind: 'markdown',
    runs: MARKDOWN_RUNS,
  },
  {
    name: 'reference links, their definitions at the end',
    text: '## Links\n\n- See the [project site][] for more.\n- Read the [guide][how-to] first.\n\n[project site]: https://example.org/\n[how-to]: https://example.org/guide',
    kind: 'markdown',
    runs: MARKDOWN_RUNS,
  },
  {
    name: 'character references in a Markdown text, and in its code',
    text:
      '## Parse &amp; print\n\nBytes run left &rarr; right, as `a &amp; b` shows.\n\n- Written by TJ &lt;tj@example.org&gt;\n\n' +
      '## License\n\n<p align="center">Free&#32;to use</p>\n\nSee the file &lt;LICENSE&gt; for the terms.\n\n```\nx = &amp;y\n```',
    kind: 'markdown',
    runs: MARKDOWN_RUNS,
  },
  {
    name: 'a README whose headings are underlined',
    text: 'Tool\n====\n\nA sandbox for everyone.\n\nUser namespaces\n---------------\n\nThey let a user be root in a box.\n\n- a first point of note',
    kind: 'markdown',
    runs: MARKDOWN_RUNS,
  },
  {
    name: 'a README with CRLF line ends',
    text: '## Notes\r\n\r\n- a first bullet\r\n\r\nThis paragraph is written\r\non two lines.',
    kind: 'markdown',
    runs: MARKDOWN_RUNS,
  },
  {
    name: 'a pre block whose tags break before ">"',
    text: '<h3>Globs</h3><p>Intro.</p><pre\n>x\n# one\n# two\n</pre><p>After.</p>',
    kind: 'html',
    runs: PAGE_RUNS,
  },
  {
    name: 'upper-case tags with their attributes on lines of their own',
    text:
      '<H2\nCLASS="sect2"\n>Files</H2\n><P\n>Write it to <TT\nCLASS="filename"\n>globs2</TT\n>:</P\n>' +
      '<PRE\nCLASS="programlisting"\n>&#13;# generated by a tool\n# do not edit\n# by hand\n50:text/x-diff:*.diff</PRE\n><P\n>The lines are ordered.</P\n>',
    kind: 'html',
    runs: PAGE_RUNS,
  },
  { name: 'the Ninja manual', text: fixture('ninja-manual.html'), kind: 'html', runs: PAGE_RUNS },
  { name: 'the Nettle manual', text: fixture('nettle-hash.html'), kind: 'html', runs: PAGE_RUNS },
  { name: 'the fontconfig user manual (DocBook)', text: fixture('fontconfig-user.html'), kind: 'html', runs: PAGE_RUNS },
  { name: 'the shared MIME-info database document (DocBook, upper case)', text: fixture('shared-mime-info.html'), kind: 'html', runs: PAGE_RUNS },
  { name: 'the mitt README', text: fixture('mitt-README.md'), kind: 'markdown', runs: MARKDOWN_RUNS },
  { name: 'the Zstandard README', text: fixture('zstd-README.md'), kind: 'markdown', runs: MARKDOWN_RUNS },
]

describe('a map can be read whole after "+" wherever it is offered', { timeout: 60_000 }, () => {
  it.each(cases.flatMap((c) => c.runs.map((run) => [c.name, run, c] as const)))('%s, %s', async (_name, run, c) => {
    const { atoms, shown } = await expandedMap(c.text, run)
    const doc = c.kind === 'html' ? htmlDocumentText(c.text) : markdownDocumentText(c.text)
    const r = readability(doc, shown, c.kind === 'markdown' ? renderedMarkdown(c.text) : undefined)
    const share = r.blocks === 0 ? 100 : (100 * r.readable) / r.blocks
    console.log(
      `${c.name}, ${run}: ${r.readable} of ${r.blocks} blocks readable (${share.toFixed(1)} %), ${atoms.length} atoms; ` +
        `${r.shortReadable} of ${r.short} blocks of 3 characters or fewer readable too; ` +
        `${r.codeTitles.length} code titles; ${r.entities.length} entities shown`,
    )
    expect(r.blocks).toBeGreaterThan(0)
    expect(r.missing).toEqual([])
    expect(r.outOfOrder).toEqual([])
    expect(r.codeTitles).toEqual([])
    expect(r.entities).toEqual([])
    // A Markdown body shows its source as written, tags too; a page's blocks show what the page shows.
    if (c.kind === 'html') expect(tagsNotShown(doc.visible, atoms)).toEqual([])
  })
})
