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

// The scanners must agree with the plain patterns they replace; compare them on many
// small random texts drawn from the characters that matter.
describe('linear scanners agree with the reference patterns', () => {
  const refHtmlToText = (h: string) =>
    h
      .replace(/<(?:[a-z!?]|\/[a-z])[^>]*>/gi, (tag) => (INLINE_TAGS.has(/^<\/?([A-Za-z0-9]*)/.exec(tag)![1].toLowerCase()) ? '' : ' '))
      .replace(/&amp;/g, '&')
      .replace(/&lt;/g, '<')
      .replace(/&gt;/g, '>')
      .replace(/&apos;/g, "'")
      .replace(/&quot;/g, '"')
      .replace(/\s+/g, ' ')
      .trim()
  const refClean = (r: string) =>
    r
      .replace(/<think>[\s\S]*?<\/think>/gi, '')
      .replace(/^```(?:json)?\s*/i, '')
      .replace(/\s*```$/, '')
      .trim()
  const refHeading = (piece: string) => {
    const m = /<h([1-6])(?=[\t\n\f\r />])[^>]*>([\s\S]*?)<\/h[1-6](?=[\t\n\f\r />])[^>]*>/i.exec(piece)
    return m ? { start: m.index, end: m.index + m[0].length, level: Number(m[1]), inner: m[2] } : null
  }
  const refRootH1 = (t: string) => {
    const m = /<h1(?=[\t\n\f\r />])[^>]*>([\s\S]*?)<\/h1(?=[\t\n\f\r />])[^>]*>/i.exec(t)
    return m ? refHtmlToText(m[1]) : null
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
