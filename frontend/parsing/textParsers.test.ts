// @vitest-environment jsdom
import { describe, expect, it } from 'vitest'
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
    ['plain words', 'text'],
    ['User: hi\n## Heading', 'chat'],
    ['<p>x</p>\nUser: hi', 'html'],
  ])('%j is %s', (text, kind) => {
    expect(detectTextKind(text)).toBe(kind)
  })
})

describe('htmlToText', () => {
  it.each([
    ['<p>Hello <b>world</b></p>', 'Hello world'],
    ['a<br>b', 'a b'],
    ['  many \n\n  blanks\t ', 'many blanks'],
    ['&amp;lt;', '<'],
    ['&amp;amp;quot;', '&amp;quot;'],
    ['&amp;quot;', '"'],
    ['Tom &amp; Jerry &lt;3 &gt; &apos;x&apos; &quot;y&quot;', 'Tom & Jerry <3 > \'x\' "y"'],
    ['&nbsp;&eacute;', '&nbsp;&eacute;'],
    ['a <> b', 'a <> b'],
    ['a < b and c > d', 'a d'],
    ['<<b>>x', '>x'],
    ['unclosed <tag', 'unclosed <tag'],
    ['x<a\nhref="y">link</a>', 'x link'],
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

  it('appends list items, paragraphs and quotes under each section when deep', () => {
    const html =
      '<h2>Section</h2><ul><li>first item</li><li>abc</li><li>third <ul><li>nested item</li></ul></li></ul>' +
      '<div><p>paragraph text</p><span>loose</span></div><h2>Next</h2><blockquote>quoted words</blockquote>'
    const items = splitHtmlHeadings(html, true)
    expect(items.map((i) => [i.title, i.parent_index])).toEqual([
      ['Section', null],
      ['first item', 0],
      ['third nested item', 0],
      ['paragraph text', 0],
      ['Next', null],
      ['quoted words', 4],
    ])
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
  it('drops the first heading and keeps only blocks longer than 3 characters', () => {
    expect(splitHtmlBlocks('<h2>T</h2><p>abc</p><pre>code block</pre>', 7)).toEqual([
      { title: 'code block', raw_content: 'code block', parent_index: 7 },
    ])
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
      .replace(/<[^>]+>/g, ' ')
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
    const m = /<h([1-6])[^>]*>([\s\S]*?)<\/h[1-6]>/i.exec(piece)
    return m ? { start: m.index, end: m.index + m[0].length, level: Number(m[1]), inner: m[2] } : null
  }
  const refRootH1 = (t: string) => {
    const m = /<h1[^>]*>([\s\S]*?)<\/h1>/i.exec(t)
    return m ? refHtmlToText(m[1]) : null
  }

  let seed = 12345
  const rand = (n: number) => {
    seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff
    return (seed >>> 8) % n
  }
  const pick = (alphabet: string[], len: number) => Array.from({ length: len }, () => alphabet[rand(alphabet.length)]).join('')

  it('htmlToText', () => {
    const alphabet = ['<', '>', 'a', ' ', '&amp;', '&lt;', 'b', '\n']
    for (let i = 0; i < 3000; i++) {
      const s = pick(alphabet, rand(14))
      expect(htmlToText(s), JSON.stringify(s)).toBe(refHtmlToText(s))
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
    const alphabet = ['<h2>', '<h1', '<h1>', '</h1>', '</h3>', '>', 'x', ' ', '<H4 a>', '<h']
    for (let i = 0; i < 3000; i++) {
      const s = pick(alphabet, rand(10))
      expect(headingElement(s), JSON.stringify(s)).toEqual(refHeading(s))
      const t = pick(alphabet, rand(10))
      const h1 = refRootH1(t)
      if (h1 !== null && !/^#{1,2}\s+(.+)/m.test(t)) expect(rootTitleOf(t, 'fb'), JSON.stringify(t)).toBe(h1)
    }
  })
})
