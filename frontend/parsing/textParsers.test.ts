// @vitest-environment jsdom
import { describe, expect, it } from 'vitest'
import { hasText, INLINE_TAGS } from './htmlText'
import {
  cleanModelReply,
  detectTextKind,
  headingElement,
  htmlToText,
  rootTitleOf,
  splitChatTurns,
  splitHtmlBlocks,
  splitHtmlHeadings,
  splitMarkdownSections,
} from './textParsers'

describe('detectTextKind', () => {
  it.each([
    ['', 'text'],
    ['<h2>Title</h2>', 'html'],
    ['<P class="x">para', 'html'],
    ['<article>', 'html'],
    ['<pre>code</pre>', 'text'],
    ['<h7>no</h7>', 'text'],
    ['intro\nUser: hi\nAssistant: hello', 'chat'],
    ['assistant : lower case', 'chat'],
    ['Username: x', 'text'],
    ['# Title', 'markdown'],
    ['text\n### Third', 'markdown'],
    ['#### Fourth only', 'text'],
    ['#NoSpace', 'text'],
    // Headings underlined with "=" or "-" make Markdown; a rule after a blank line or a list item does not.
    ['Tool\n====\n\nA tool.', 'markdown'],
    ['Tool\r\n----\r\ntext', 'markdown'],
    ['a paragraph\n\n---\nmore', 'text'],
    ['- item\n---', 'text'],
    ['plain words', 'text'],
    ['User: hi\n## Heading', 'chat'],
    ['<p>x</p>\nUser: hi', 'html'],
    // A Markdown text with a few HTML lines stays Markdown; a page or a fragment of one does not.
    ['<p align="center"><img src="logo.svg"></p>\n\n# Tool\n\nA tool.<br>\n\n## Install', 'markdown'],
    ['<h1 align="center">Tool</h1>\n\n## Install\n\n## Usage', 'markdown'],
    ['<h2>Rules</h2><pre>cflags = -Wall\n# If left unspecified, builds get the outer $cflags.\n</pre>', 'html'],
    ['<h2>Install</h2>\n## Usage', 'html'],
    ['<!DOCTYPE html><p>text</p>\n# Heading\n## Another', 'html'],
    ['<p>Intro</p>\n```\n# not a heading\n```', 'html'],
    // An example page in code, or a page tag named in a sentence, makes no page of a README.
    ['<p align="center">Tool</p>\n\n# Tool\n\n```html\n<!DOCTYPE html>\n<html><body></body></html>\n```', 'markdown'],
    ['<p align="center">Tool</p>\n\n# Tool\n\nIt reads the `<head>` and `<body>` of a page.', 'markdown'],
    ['<p>Intro</p>\n  <body>\n# Heading', 'html'],
    // A tag is read as the page's parser reads it: any case, with line breaks or attributes before ">".
    ['<h3>Globs</h3><p>Intro.</p><pre\n>x\n# one\n# two\n</pre><p>After.</p>', 'html'],
    ['<H3\n>Globs</H3\n><PRE\nCLASS="programlisting"\n>x\n# one\n# two\n</PRE\n>', 'html'],
    ['<h2/>Globs<pre/>\n# one\n# two', 'html'],
    ['<h2>Globs</h2><pre>x</pre\n>\n# one\n# two', 'markdown'],
    ['<p\u00a0x>\n# Heading', 'markdown'],
  ])('%j is %s', (text, kind) => {
    expect(detectTextKind(text)).toBe(kind)
  })
})

describe('htmlToText', () => {
  it.each([
    ['<p>Hello <b>world</b></p>', 'Hello world'],
    ['a<br>b', 'a b'],
    ['  many \n\n  blanks\t ', 'many blanks'],
    // Every character reference is decoded once, as the page shows it.
    ['&amp;lt;', '&lt;'],
    ['&amp;amp;quot;', '&amp;quot;'],
    ['&amp;quot;', '&quot;'],
    ['Tom &amp; Jerry &lt;3 &gt; &apos;x&apos; &quot;y&quot;', 'Tom & Jerry <3 > \'x\' "y"'],
    ['Don&rsquo;t&hellip; &eacute;t&eacute;', 'Don’t… été'],
    ['a&nbsp;b &#39;c&#x27; &#x1F600;', 'a b \'c\' 😀'],
    ['&lt;b&gt;shown, not a tag&lt;/b&gt;', '<b>shown, not a tag</b>'],
    ['&bogus; &amp', '&bogus; &'],
    ['a <> b', 'a <> b'],
    // A "<" is a tag only before a letter, "/" and a letter, "!" or "?", as the page reads it.
    ['a < b and c > d', 'a < b and c > d'],
    ['I <3 it, 1<2', 'I <3 it, 1<2'],
    ['<<b>>x', '<>x'],
    ['a <!-- c --> <?d?>e', 'a e'],
    ['unclosed <tag', 'unclosed <tag'],
    // Tags of inline elements stand for nothing, as on the page; other tags part words.
    ['x<a\nhref="y">link</a>', 'xlink'],
    ['<TT\nCLASS="LITERAL">&lt;int&gt;</TT\n>, <tt>&lt;bool&gt;</tt>', '<int>, <bool>'],
    ['Us<b>age</b>: <code>x</code>.', 'Usage: x.'],
    ['one<div>two</div><!-- c -->three<img src="x">four', 'one two three four'],
  ])('%j → %j', (html, text) => {
    expect(htmlToText(html)).toBe(text)
  })

  // A pattern that backtracks would take many seconds here and run into the test's time-out.
  it('stays linear on a long run of unclosed tags', () => {
    const hostile = '<'.repeat(200_000) + 'x'
    expect(htmlToText(hostile)).toBe(hostile)
  })
})

describe('splitHtmlHeadings', () => {
  it('reads headings whose tags break before ">" or hold attributes, in any case', () => {
    const items = splitHtmlHeadings('<H2\nCLASS="sect2"\n>Files</H2\n><P\n>text</P\n><h3\nid=x>Globs</h3 \n><p>more</p>')
    expect(items.map((i) => [i.title, i.parent_index])).toEqual([
      ['Files', null],
      ['Globs', 0],
    ])
    expect(items[1].raw_content).toBe('<h3\nid=x>Globs</h3 \n><p>more</p>')
  })

  it('nests by heading level and closes deeper levels', () => {
    const html = '<p>lead</p><h2>Two</h2><p>a</p><h4>Four A</h4>x<h4>Four B</h4>y<h3>Three</h3>z<h1>One</h1>w'
    const items = splitHtmlHeadings(html)
    expect(items.map((i) => [i.title, i.parent_index])).toEqual([
      ['Introduction', null],
      ['Two', null],
      ['Four A', 1],
      ['Four B', 1],
      ['Three', 1],
      ['One', null],
    ])
    expect(items[1].raw_content).toBe('<h2>Two</h2><p>a</p>')
    expect(items[0].raw_content).toBe('<p>lead</p>')
  })

  it('skips a heading piece with no words and opens no level for it', () => {
    const items = splitHtmlHeadings('<h2>A</h2>text<h3> </h3><h4>D</h4>d')
    expect(items.map((i) => [i.title, i.parent_index])).toEqual([
      ['A', null],
      ['D', 0],
    ])
  })

  it('gives an Introduction item for a heading without its closing tag', () => {
    const items = splitHtmlHeadings('<h2>Open heading and text')
    expect(items).toEqual([{ title: 'Introduction', raw_content: '<h2>Open heading and text', parent_index: null }])
  })

  it('accepts a closing tag of another level and reads the heading text', () => {
    const items = splitHtmlHeadings('<H2 class="t">Mixed <em>case</em></h3> body')
    expect(items[0].title).toBe('Mixed case')
  })

  it('appends list items, paragraphs, quotes and loose text under each section when deep', () => {
    const html =
      '<h2>Section</h2><ul><li>first item</li><li>abc</li><li>third <ul><li>nested item</li></ul></li></ul>' +
      '<div><p>paragraph text</p><span>loose</span></div><h2>Next</h2><blockquote>quoted words</blockquote>'
    const items = splitHtmlHeadings(html, true)
    expect(items.map((i) => [i.title, i.parent_index])).toEqual([
      ['Section', null],
      ['first item', 0],
      ['third nested item', 0],
      ['paragraph text', 0],
      ['loose', 0],
      ['Next', null],
      ['quoted words', 5],
    ])
  })

  // Generated manuals write "</H2" and ">" on separate lines.
  it('reads a closing tag with white space before its ">"', () => {
    const items = splitHtmlHeadings('<H1\n>Manual</H1\n><H2\n>Usage</H2\n><P\n>Call it once.</P\n><H2 >Bugs</H2 >None.')
    expect(items.map((i) => [i.title, i.parent_index])).toEqual([
      ['Manual', null],
      ['Usage', 0],
      ['Bugs', 0],
    ])
  })

  // Without the block split a section with sub-sections offers no "+": its popup shows its own text.
  it.each<[boolean, [string, string][]]>([
    [
      false,
      [
        ['Chapter', 'Its introduction.\n\nStanding in a div.\n\nterm\ndescription'],
        ['Section', ''],
        ['Next', ''],
      ],
    ],
    [
      true,
      [
        ['Chapter', ''],
        ['Its introduction.', ''],
        ['Standing in a div.', ''],
        ['term', 'description'],
        ['Section', ''],
        ['Text.', ''],
        ['Next', ''],
        ['more', ''],
      ],
    ],
  ])('deep %s: a chapter with sections shows its introduction in its popup, or as its blocks', (deep, expected) => {
    const html =
      '<h1>Chapter</h1><p>Its introduction.</p><div>Standing in a div.</div><dl><dt>term</dt><dd>description</dd></dl>' +
      '<h2>Section</h2><p>Text.</p><h1>Next</h1><p>more</p>'
    expect(splitHtmlHeadings(html, deep).map((i) => [i.title, i.body ?? ''])).toEqual(expected)
  })

  it('shows a heading the card cuts in the popup', () => {
    const long = 'A heading that runs on well past the sixty characters a card shows'
    expect(splitHtmlHeadings(`<h2>${long}</h2><p>text</p>`).map((i) => i.body)).toEqual([long])
  })

  it('returns nothing for an empty text', () => {
    expect(splitHtmlHeadings('')).toEqual([])
    expect(splitHtmlHeadings('   ', true)).toEqual([])
  })

  // A pattern that backtracks would take many seconds here and run into the test's time-out.
  it('stays linear on unclosed heading-like tags', () => {
    const hostile = 'a<h1x>'.repeat(200_000)
    const items = splitHtmlHeadings(hostile)
    expect(items).toHaveLength(1)
    expect(items[0].title).toBe('Introduction')
  })
})

describe('splitHtmlBlocks', () => {
  it('drops the first heading and keeps only blocks longer than 3 characters; code is titled "Code"', () => {
    expect(splitHtmlBlocks('<h2>T</h2><p>abc</p><pre>code block</pre>', 7)).toEqual([
      { title: 'Code', raw_content: 'code block', parent_index: 7, body: 'code block', complete: true },
    ])
  })

  const LONG = 'A paragraph that runs on well past the sixty characters a card shows.'
  // [what, section HTML, [title, body] of each block]
  it.each<[string, string, [string, string][]]>([
    ['a long paragraph keeps its text in the popup', `<p>${LONG}</p><p>Short one.</p>`, [[LONG, LONG], ['Short one.', '']]],
    ['line breaks of the page stay', '<p>first line<br>second line of the same paragraph, which runs on and on</p>', [
      ['first line second line of the same paragraph, which runs on and on', 'first line\nsecond line of the same paragraph, which runs on and on'],
    ]],
    ['code keeps its layout and never titles its block', '<pre>\n#include &lt;stdlib.h&gt;\n  int x;\n</pre>', [['Code', '#include <stdlib.h>\n  int x;']]],
    ['a paragraph holding code is titled by the words before it', '<p>Use it like:<pre># not a title</pre></p>', [
      ['Use it like:', ''],
      ['Code', '# not a title'],
    ]],
    ['a term with its descriptions, titled by the term', '<dl><dt>--tool=&lt;name&gt;</dt><dd>Run the named tool.</dd><dd>Default: memcheck.</dd></dl>', [
      ['--tool=<name>', 'Run the named tool.\nDefault: memcheck.'],
    ]],
    ['several terms share their descriptions; a long term shows in the popup', `<dl><dt>${LONG}</dt><dt>second term</dt><dd>Hash some more data.</dd></dl>`, [
      [LONG, `${LONG}\nsecond term\nHash some more data.`],
    ]],
    ['a small table is one block titled by its first row', '<table><tr><td>F_OK</td><td>Flag: file is visible</td></tr><tr><td>R_OK</td><td>readable</td></tr></table>', [
      ['F_OK | Flag: file is visible', 'R_OK | readable'],
    ]],
    ['a small table with a caption is titled by it', '<table><caption>Access flags</caption><tr><td>F_OK</td><td>visible</td></tr></table>', [
      ['Access flags', 'F_OK | visible'],
    ]],
    ['a larger table gives one block per row, titled by its first cell', `<table><caption>Levels</caption>${[1, 2, 3, 4, 5, 6, 7].map((i) => `<tr><td>L${i}0</td><td></td><td>level ${i}</td></tr>`).join('')}</table>`, [
      ['Levels', ''],
      ...[1, 2, 3, 4, 5, 6, 7].map((i): [string, string] => [`L${i}0`, `level ${i}`]),
    ]],
    ['a table that lays out the page is read through its cells', '<table><tr><td><p>In a cell.</p><pre>code in a cell</pre></td><td>Beside it.</td></tr></table>', [
      ['In a cell.', ''],
      ['Code', 'code in a cell'],
      ['Beside it.', ''],
    ]],
    ['text standing in a container, and in one that holds blocks too', '<div>fonts.conf&nbsp;--&nbsp;configuration</div><div>lead text <b>bold</b><p>inner paragraph</p>tail text</div>', [
      ['fonts.conf -- configuration', ''],
      ['lead text bold', ''],
      ['inner paragraph', ''],
      ['tail text', ''],
    ]],
    ['what the page does not show is left out', '<p>shown text</p><style>p { color: red }</style><script>var secret = 1</script><template>not shown</template>', [
      ['shown text', ''],
    ]],
  ])('%s', (_what, html, expected) => {
    const items = splitHtmlBlocks(`<h2>Section</h2>${html}`, 3)
    expect(items.map((i) => [i.title, i.body])).toEqual(expected)
    for (const i of items) expect([i.parent_index, i.complete]).toEqual([3, true])
  })

  // Every real page is written with each block on a line of its own, indented.
  // Reading the white space between blocks again at every block took 6 to 24
  // seconds here for the smaller page (quadratic in the blocks); a linear read
  // takes about as long as jsdom's own parse of the page, which the limit allows
  // three times over, so it holds on a loaded machine as well. The test takes a
  // few seconds for the two parses of 2 MB of HTML.
  it('reads a pretty-printed page in time linear in its size', { timeout: 120_000 }, () => {
    for (const n of [1_000, 2_000]) {
      const html = '<h1>T</h1><div>' + ('\n' + ' '.repeat(999) + '<p>A paragraph of text.</p>').repeat(n) + '\n</div>'
      const t0 = performance.now()
      new DOMParser().parseFromString(html, 'text/html')
      const parseMs = performance.now() - t0
      const t1 = performance.now()
      const items = splitHtmlHeadings(html, true)
      const ms = performance.now() - t1
      expect(items).toHaveLength(n + 1)
      expect(ms, `${n} paragraphs: ${ms.toFixed(0)} ms, jsdom's parse ${parseMs.toFixed(0)} ms`).toBeLessThan(1000 + 3 * parseMs)
    }
  })

  it('gives nothing when only the heading is there', () => {
    expect(splitHtmlBlocks('  <h3>Only</h3>  ', 0)).toEqual([])
  })

  it('never runs scripts of the parsed HTML', () => {
    const w = window as unknown as { __pwned?: boolean }
    splitHtmlBlocks('<p>text here</p><img src=x onerror="window.__pwned=true"><script>window.__pwned=true</script>', 0)
    expect(w.__pwned).toBeUndefined()
  })
})

describe('splitChatTurns', () => {
  it.each([
    ['', []],
    ['User: hi there\nAssistant: hello', [['User: hi there', 'User: hi there'], ['Assistant: hello', 'Assistant: hello']]],
    ['assistant: lower\n', [['assistant: lower', 'assistant: lower']]],
    ['User:\nAI: answer', [['AI: answer', 'AI: answer']]],
    ['no colon preamble\nHuman: q', [['Human: q', 'Human: q']]],
    ['Note: before\nUser: q', [['Note: before', 'Note: before'], ['User: q', 'User: q']]],
    ['User :  spaced  \n  more', [['User: spaced  \n  more', 'User :  spaced  \n  more']]],
  ])('%j', (text, expected) => {
    const items = splitChatTurns(text)
    expect(items.map((i) => [i.title, i.raw_content])).toEqual(expected)
    for (const i of items) expect(i.parent_index ?? null).toBeNull()
  })
})

describe('splitMarkdownSections', () => {
  it.each([
    ['', []],
    ['just text\nmore', [['Intro', 'just text\nmore']]],
    ['intro\n# One\na\n### Sub\nb\n## Two\nc', [['Intro', 'intro'], ['One', '# One\na\n### Sub\nb'], ['Two', '## Two\nc']]],
    ['##\nTitle below\nbody', [['Title below', '##\nTitle below\nbody']]],
    ['### Only third\ntext', [['Intro', '### Only third\ntext']]],
    // Shell comments in a code block are no headings.
    [
      '## Build\n```sh\n# double check vcpkg\ncmake ..\n```\n## Run\nx',
      [['Build', '## Build\n```sh\n# double check vcpkg\ncmake ..\n```'], ['Run', '## Run\nx']],
    ],
    ['intro\n~~~\n## not a heading\n~~~\n# One\na', [['Intro', 'intro\n~~~\n## not a heading\n~~~'], ['One', '# One\na']]],
    ['# A\n````\n```\n# in code\n~~~~\n````\n# B', [['A', '# A\n````\n```\n# in code\n~~~~\n````'], ['B', '# B']]],
    ['# A\n```\n# one\n## two', [['A', '# A\n```\n# one\n## two']]],
    ['```not a fence```\n# A\nx', [['Intro', '```not a fence```'], ['A', '# A\nx']]],
    ['# A\n- step\n  ```\n# comment\n  ```\n# B', [['A', '# A\n- step\n  ```\n# comment\n  ```'], ['B', '# B']]],
    // A fence indented as code opens nothing; one indented under a list item does.
    ['intro\n\n    ```\n    # code\n\n# A\nx', [['Intro', 'intro\n\n    ```\n    # code'], ['A', '# A\nx']]],
    ['intro\n    ```\n# A\nx', [['Intro', 'intro\n    ```'], ['A', '# A\nx']]],
    ['# A\n10. step\n\n    ```\n# comment\n    ```\n# B', [['A', '# A\n10. step\n\n    ```\n# comment\n    ```'], ['B', '# B']]],
    ['# A\n<pre>\n# not a heading\n</pre>\n# B', [['A', '# A\n<pre>\n# not a heading\n</pre>'], ['B', '# B']]],
    // Underlined headings, each after a blank line; a rule, a list item or code above a rule is none.
    [
      'Tool\n====\n\nintro\n\nUser namespaces\n---\ntext\n\n---\n\n- item\n---\n```\ncode\n---\n```',
      [['Tool', 'Tool\n====\n\nintro'], ['User namespaces', 'User namespaces\n---\ntext\n\n---\n\n- item\n---\n```\ncode\n---\n```']],
    ],
    ['intro\nnot a heading\n===\n## B', [['Intro', 'intro\nnot a heading\n==='], ['B', '## B']]],
  ])('%j', (text, expected) => {
    expect(splitMarkdownSections(text).map((i) => [i.title, i.raw_content])).toEqual(expected)
  })

  it('stays linear on many fences and long blank lines', () => {
    expect(splitMarkdownSections('```\n~~~\n'.repeat(100_000) + '# x')).toHaveLength(1)
    expect(splitMarkdownSections((' '.repeat(10_000) + '`\n').repeat(30) + '## y').map((i) => i.title)).toEqual(['Intro', 'y'])
  })

  it('splits like the plain pattern wherever there is no fence', () => {
    const texts = ['a\r\n## B\r\nb', '##\n\n## ', '#x\n# \n##\ty\n###z', ' ## not\n## yes', 'p\u2028## q']
    for (const t of texts) {
      const plain = t
        .split(/^(?=#{1,2}\s)/m)
        .filter((p) => p.trim() !== '')
        .map((p) => [/^#{1,2}\s+(.+)/m.exec(p)?.[1].trim() ?? 'Intro', p.trim()])
      expect(splitMarkdownSections(t).map((i) => [i.title, i.raw_content]), JSON.stringify(t)).toEqual(plain)
    }
  })
})

describe('cleanModelReply', () => {
  it.each([
    ['<think>hmm</think>```json\n[1]\n```', '[1]'],
    ['<think>hmm</think>\n\n```json\n[1]\n```', '```json\n[1]'],
    ['<THINK>a</think>[2]<think>b</Think>', '[2]'],
    ['```JSON [3] ```', '[3]'],
    ['```\n[4]\n```  ', '[4]\n```'],
    ['<think>unclosed [5]', '<think>unclosed [5]'],
    ['plain', 'plain'],
  ])('%j → %j', (reply, cleaned) => {
    expect(cleanModelReply(reply)).toBe(cleaned)
  })

  // A pattern that backtracks would take many seconds here and run into the test's time-out.
  it('stays linear on unclosed think blocks and long blank runs', () => {
    expect(cleanModelReply('<think>'.repeat(150_000))).toBe('<think>'.repeat(150_000))
    const blanks = ' '.repeat(300_000) + 'x'
    expect(cleanModelReply(blanks)).toBe('x')
    expect(cleanModelReply('[]' + ' '.repeat(300_000) + '```')).toBe('[]')
  })
})

describe('rootTitleOf', () => {
  it.each([
    ['Opening paragraph here\n## Level two title\ntext', 'fb', 'Level two title'],
    ['#\nNext line title', 'fb', 'Next line title'],
    ['### three\n<h1>The <b>H1</b></h1>', 'fb', 'The H1'],
    ['Sure! Here it is\nOklahoma is a state\n**The real title**', 'fb', 'The real title'],
    ['short\n12345678\n', 'fallback', 'fallback'],
    ['123456789', 'fb', '123456789'],
    ['Questo è un titolo lungo\nTitolo vero qui', 'fb', 'Titolo vero qui'],
    ['', 'fb', 'fb'],
    ['```sh\n# double check vcpkg\n```\nBuilding the project\n## Setup', 'fb', 'Setup'],
    ['Bubblewrap\n==========\n\nA sandbox for everyone.\n\n## Usage', 'fb', 'Bubblewrap'],
    // A page is titled as it titles itself: its first h1, else its first heading, else the fallback.
    ['<html><body><p>A whole page of text that is no title</p><pre>\n# a comment\n</pre></body></html>', 'Page title', 'Page title'],
    ['<h2>Section</h2><p>text</p><h1><img src="logo.png"></h1><h3>Later</h3>', 'fb', 'Section'],
    ['<h2>Section</h2><h1>Main &amp; only</h1>', 'fb', 'Main & only'],
    // A README with a centred logo stays Markdown.
    ['<p align="center"><img src="logo.svg"></p>\n\n# Tool\n\nA fast tool.', 'fb', 'Tool'],
  ])('%j → %j', (text, fallback, title) => {
    expect(rootTitleOf(text, fallback)).toBe(title)
  })

  it('does not shorten the title', () => {
    const long = 'x'.repeat(200)
    expect(rootTitleOf(long, 'fb')).toBe(long)
  })
})

// A text is read as its reader sees it: markup the page never shows (comments,
// scripts, styles, noscript, templates, CDATA) makes no heading, no kind and no
// text; a quoted attribute value may hold ">"; what Markdown shows as code marks
// no kind and gives no title; a carriage return alone ends a line.
describe('texts read as their reader sees them', () => {
  const titles = (items: { title: string }[]) => items.map((i) => i.title)
  const GUIDE = '# Guide\n\nA page starts like this:\n\n```html\n<h1>Title</h1>\n<p>Text.</p>\n<h2>Section</h2>\n```\n'
  it.each<[string, () => unknown, unknown]>([
    ['a heading in a comment titles nothing', () => rootTitleOf('<!-- <h1>Old title</h1> --><h1>New title</h1><p>Text.</p>', 'fb'), 'New title'],
    ['a heading in noscript titles nothing', () => rootTitleOf('<noscript><h1>Turn on JavaScript</h1></noscript><h2>Results</h2><p>Three found.</p>', 'fb'), 'Results'],
    [
      'a heading written in a script is no section',
      () => titles(splitHtmlHeadings('<h1>Page</h1><p>Lead.</p><script>var s = "<h2>x</h2>"</script><p>More.</p>', true)),
      ['Page', 'Lead.', 'More.'],
    ],
    [
      'a heading in a CDATA section is no section, and its text no block',
      () => titles(splitHtmlHeadings('<h1>Page</h1><p>Lead.</p><![CDATA[ <h2>x</h2> more words ]]><p>More.</p>', true)),
      ['Page', 'Lead.', 'More.'],
    ],
    [
      'headings in a template or a style sheet are no sections',
      () => titles(splitHtmlHeadings('<h1>Page</h1><template><h2>Row</h2></template><style>h2::before { content: "<h2>s</h2>" }</style><p>Text.</p>')),
      ['Page'],
    ],
    [
      'a script of an old page that writes a script into it is one script',
      () => titles(splitHtmlHeadings('<script><!--\ndocument.write("<script src=a.js></script><h2>Ad</h2>")\n//--></script><h1>Page</h1><p>Text.</p>')),
      ['Page'],
    ],
    ['a comment is no text', () => htmlToText('<p>Lead</p><!-- <p>old</p>'), 'Lead'],
    [
      'scripts, styles, noscript, templates and CDATA are no text',
      () => htmlToText('<p>Lead</p><script>var x = 1</script><style>p { color: red }</style><noscript>Turn it on</noscript><template>row</template><![CDATA[raw]]><p>End</p>'),
      'Lead End',
    ],
    ['markup in a comment makes no page', () => detectTextKind('<!-- <p>A draft</p> -->\nSome plain words.'), 'text'],
    ['markup in a script makes no page', () => detectTextKind('<script>document.write("<p>x</p>")</script>\nSome plain words.'), 'text'],
    ['a page tag in a comment makes no page', () => detectTextKind('<p align="center">Tool</p><span><!--\n<html>\n--></span>\n# Tool\n\n## Usage <body>'), 'markdown'],
    // A whole page is HTML even when its only p is in a script (as in a page a script builds).
    ['a whole page is HTML, whatever elements it holds', () => detectTextKind('<!DOCTYPE html>\n<html><body><div>Only divs here.</div></body></html>'), 'html'],
    ['a quoted value may hold ">"', () => rootTitleOf('<h2 x-show="n > 0">Results</h2><p>Three found.</p>', 'fb'), 'Results'],
    [
      'headings whose attributes hold ">" nest by their levels',
      () => splitHtmlHeadings("<h2 title=\"a > b\">One</h2><p>a</p><h3 data-when='x>1'>Two</h3><p>b</p>").map((i) => [i.title, i.parent_index]),
      [['One', null], ['Two', 0]],
    ],
    ['a Markdown heading in a comment is no title', () => rootTitleOf('<!--\n# Draft\n-->\nThe note as it is now', 'fb'), 'The note as it is now'],
    ['a line in a comment is no title', () => rootTitleOf('<!--\nA draft line that nobody sees\n-->\nThe note as it is now', 'fb'), 'The note as it is now'],
    ['a Markdown heading in a comment is no section', () => titles(splitMarkdownSections('<!--\n## Draft\n-->\n## Final\nText.')), ['Intro', 'Final']],
    ['a page shown in a fenced block makes no page', () => detectTextKind(GUIDE), 'markdown'],
    ['a page shown in a fenced block gives no title', () => rootTitleOf(GUIDE, 'fb'), 'Guide'],
    ['tags in code spans make no page', () => detectTextKind('# Guide\n\nUse `<h1>` once, then `<h2>` for each part.'), 'markdown'],
    ['an h1 in a fenced block is no title', () => rootTitleOf('A note on pages\n\n```html\n<h1>Example</h1>\n```', 'fb'), 'A note on pages'],
    ['a transcript in a fenced block makes no chat', () => detectTextKind('# Bot\n\n```\nUser: hi\nAssistant: hello\n```'), 'markdown'],
    ['a heading in a fenced block makes no Markdown', () => detectTextKind('Notes\n\n```\n# not a heading\n```'), 'text'],
    ['a carriage return alone ends the title\'s line', () => rootTitleOf('A first line of text\rA second line of text\r', 'fb'), 'A first line of text'],
    ['a carriage return alone ends an underlined heading\'s lines', () => detectTextKind('Tool\r====\r\rA tool for all.'), 'markdown'],
    ['an underlined heading whose lines end in a carriage return titles the text', () => rootTitleOf('Tool\r====\r\rA tool for all.', 'fb'), 'Tool'],
    ['an underlined heading whose lines end in a carriage return starts a section', () => titles(splitMarkdownSections('# A\rtext\r\rB\r---\r\rmore')), ['A', 'B']],
  ])('%s', (_what, run, expected) => {
    expect(run()).toEqual(expected)
  })
})

// The scanners must agree with the plain patterns they replace; compare them on many
// small random texts drawn from the characters that matter.
describe('linear scanners agree with the reference patterns', () => {
  interface RefToken {
    start: number
    end: number
    /** The tag's name in lower case; null for a comment. */
    name: string | null
    closing: boolean
  }
  /**
   * The tokens of a text as the HTML parser reads them, for texts without quotes,
   * "-" or raw-text elements: a tag runs from "<" and a letter (or "</" and a
   * letter) to the next ">", its name up to white space, "/" or ">"; "<!", "<?"
   * and "</" before anything but a letter open a comment up to ">" or the end.
   * A tag that the text ends inside makes the rest text (`rest` says where).
   */
  const refTokens = (h: string): { tokens: RefToken[]; rest: number } => {
    const TAG = /<(\/?)([a-z][^\t\n\f\r />]*)[^>]*>/iy
    const UNFINISHED_TAG = /<\/?[a-z]/iy
    const COMMENT = /<(?:[!?]|\/(?=[\s\S]))[^>]*(?:>|$)/y
    const tokens: RefToken[] = []
    for (let i = h.indexOf('<'); i >= 0; ) {
      TAG.lastIndex = UNFINISHED_TAG.lastIndex = COMMENT.lastIndex = i
      const tag = TAG.exec(h)
      if (tag) tokens.push({ start: i, end: TAG.lastIndex, name: tag[2].toLowerCase(), closing: tag[1] === '/' })
      else if (UNFINISHED_TAG.test(h)) return { tokens, rest: i }
      else if (COMMENT.exec(h)) tokens.push({ start: i, end: COMMENT.lastIndex, name: null, closing: false })
      i = h.indexOf('<', tokens.length > 0 && tokens[tokens.length - 1].start === i ? tokens[tokens.length - 1].end : i + 1)
    }
    return { tokens, rest: h.length }
  }
  const refHtmlToText = (h: string) => {
    const { tokens, rest } = refTokens(h)
    let out = ''
    let from = 0
    for (const t of tokens) {
      out += h.slice(from, t.start) + (t.name === null || INLINE_TAGS.has(t.name) ? '' : ' ')
      from = t.end
    }
    return (out + h.slice(from, rest) + h.slice(rest))
      .replace(/&amp;/g, '&')
      .replace(/&lt;/g, '<')
      .replace(/&gt;/g, '>')
      .replace(/&apos;/g, "'")
      .replace(/&quot;/g, '"')
      .replace(/\s+/g, ' ')
      .trim()
  }
  const refClean = (r: string) =>
    r
      .replace(/<think>[\s\S]*?<\/think>/gi, '')
      .replace(/^```(?:json)?\s*/i, '')
      .replace(/\s*```$/, '')
      .trim()
  /** The first start tag whose name `open` matches, up to the first end tag after it whose name `close` matches. */
  const refElement = (h: string, open: RegExp, close: RegExp) => {
    const { tokens } = refTokens(h)
    const o = tokens.findIndex((t) => !t.closing && t.name !== null && open.test(t.name))
    const c = tokens.findIndex((t, k) => k > o && t.closing && t.name !== null && close.test(t.name))
    if (o < 0 || c < 0) return null
    const [a, b] = [tokens[o], tokens[c]]
    return { start: a.start, end: b.end, level: Number(a.name!.slice(1)), inner: h.slice(a.end, b.start), innerStart: a.end }
  }
  const refHeading = (piece: string) => refElement(piece, /^h[1-6]$/, /^h[1-6]$/)
  const refRootH1 = (t: string) => {
    const h1 = refElement(t, /^h1$/, /^h1$/)
    return h1 ? refHtmlToText(h1.inner) : null
  }

  let seed = 12345
  const rand = (n: number) => {
    seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff
    return (seed >>> 8) % n
  }
  const pick = (alphabet: string[], len: number) => Array.from({ length: len }, () => alphabet[rand(alphabet.length)]).join('')

  it('htmlToText', () => {
    const alphabet = ['<', '>', 'a', ' ', '&amp;', '&lt;', 'b', '\n', '/', '!', '3']
    for (let i = 0; i < 3000; i++) {
      const s = pick(alphabet, rand(14))
      expect(htmlToText(s), JSON.stringify(s)).toBe(refHtmlToText(s))
    }
  })

  it('whether a piece holds text at all, found without building its text', () => {
    const alphabet = ['<', '>', 'a', ' ', '&nbsp;', '&amp;', '&#32;', '\n', '<b>', '\u00a0', '&']
    for (let i = 0; i < 3000; i++) {
      const s = pick(alphabet, rand(8))
      expect(hasText(s), JSON.stringify(s)).toBe(htmlToText(s) !== '')
    }
  })

  it('cleanModelReply', () => {
    const alphabet = ['<think>', '</think>', '<THINK>', '```', '```json', ' ', '\n', 'x', '[', ']']
    for (let i = 0; i < 3000; i++) {
      const s = pick(alphabet, rand(10))
      expect(cleanModelReply(s), JSON.stringify(s)).toBe(refClean(s))
    }
  })

  it('heading element of a piece and the h1 of a root title', () => {
    const alphabet = ['<h2>', '<h1', '<h1>', '</h1>', '</h3>', '>', 'x', ' ', '<H4 a>', '<h', '\n', '</H2', '<h1x>', '/']
    for (let i = 0; i < 3000; i++) {
      const s = pick(alphabet, rand(10))
      expect(headingElement(s), JSON.stringify(s)).toEqual(refHeading(s))
      const t = pick(alphabet, rand(10))
      const h1 = refRootH1(t)
      // An h1 without words titles nothing: the root then takes the next heading or the fallback.
      if (h1 && !/^#{1,2}\s+(.+)/m.test(t)) expect(rootTitleOf(t, 'fb'), JSON.stringify(t)).toBe(h1)
    }
  })
})
