import { parse, type DefaultTreeAdapterMap } from 'parse5'
import { describe, expect, it } from 'vitest'
import { readHtml, startTags } from './htmlReader'
import { hasText, HEADING_TAGS, htmlToText } from './htmlText'

type Node = DefaultTreeAdapterMap['node']
type Element = DefaultTreeAdapterMap['element']

/** The tags and texts the reader hands on, as [kind, what]. */
function reading(html: string): [string, string][] {
  const out: [string, string][] = []
  readHtml(html, {
    tag: (t) => void out.push([t.closing ? 'end' : 'start', t.name]),
    text: (from, to, raw) => void out.push([raw ? 'raw' : 'text', html.slice(from, to)]),
  })
  return out
}

describe('the tag reader', () => {
  it.each<[string, string, [string, string][]]>([
    ['a quoted value holds ">" and "<"', '<h2 x-show="n > 0" title=\'<b>\'>Results</h2>', [['start', 'h2'], ['text', 'Results'], ['end', 'h2']]],
    ['a quote inside a name or an unquoted value opens nothing', '<p a"b=c"d>x</p>', [['start', 'p'], ['text', 'x'], ['end', 'p']]],
    ['an end tag reads its attributes too', '<h1>a</h1 x=">">b', [['start', 'h1'], ['text', 'a'], ['end', 'h1'], ['text', 'b']]],
    ['a name runs to white space, "/" or ">"', '<h2<h3>x', [['start', 'h2<h3'], ['text', 'x']]],
    ['comments hide tags, however they end', '<!-- <h1>a</h1> -->b<!---->c<!-->d<!--->e<!-- --!>f', [['text', 'b'], ['text', 'c'], ['text', 'd'], ['text', 'e'], ['text', 'f']]],
    ['an unclosed comment hides the rest', 'a<!-- <h1>b</h1>', [['text', 'a']]],
    ['"<!", "<?" and "</" before no letter open a comment up to ">"', 'a<!x>b<?php echo "<h1>" ?>c</ x>d</>e', [['text', 'a'], ['text', 'b'], ['text', '" ?>c'], ['text', 'd'], ['text', 'e']]],
    ['a "<" before anything else is text', 'a < b <3 <', [['text', 'a < b <3 <']]],
    ['a tag the text ends inside makes the rest text', 'a<p title="x>y', [['text', 'a<p title="x>y']]],
    ['a document type is a tag of its own', '<!DOCTYPE html>x<!doctypehtml>', [['start', '!doctype'], ['text', 'x'], ['start', '!doctype']]],
    ['a CDATA section is skipped whole', 'a<![CDATA[ <h2>x</h2> > ]]>b', [['text', 'a'], ['text', 'b']]],
    [
      'raw-text elements hide their content',
      '<script>var s = "<h2>x</h2>"</script><style>p::after{content:"<h2>"}</style><noscript><h1>On</h1></noscript><iframe><h1>f</h1></iframe>.',
      [['start', 'script'], ['end', 'script'], ['start', 'style'], ['end', 'style'], ['start', 'noscript'], ['end', 'noscript'], ['start', 'iframe'], ['end', 'iframe'], ['text', '.']],
    ],
    [
      'a raw-text element ends only at its own end tag',
      '<script>a</scripty></script >b<style>c</styles></STYLE\n>d',
      [['start', 'script'], ['end', 'script'], ['text', 'b'], ['start', 'style'], ['end', 'style'], ['text', 'd']],
    ],
    [
      'an old script that writes a script into the page ends at its last end tag',
      '<script><!--\ndocument.write("<script src=x></script><h2>y</h2>")\n//--></script><h1>T</h1>',
      [['start', 'script'], ['end', 'script'], ['start', 'h1'], ['text', 'T'], ['end', 'h1']],
    ],
    ['a template hides everything in it, nested ones too', '<template><h2>a</h2><template>b</template>c</template>d', [['start', 'template'], ['text', 'd']]],
    ['title and textarea hold text, xmp and plaintext text as written', '<title>a <h1>b</h1></title><xmp><h2>&amp;</h2></xmp><plaintext></plaintext>&amp;', [
      ['start', 'title'], ['text', 'a <h1>b</h1>'], ['end', 'title'], ['start', 'xmp'], ['raw', '<h2>&amp;</h2>'], ['end', 'xmp'], ['start', 'plaintext'], ['raw', '</plaintext>&amp;'],
    ]],
    ['an unclosed script hides the rest', 'a<script>b</script', [['text', 'a'], ['start', 'script']]],
  ])('%s', (_what, html, expected) => {
    expect(reading(html)).toEqual(expected)
  })

  it('stops when asked', () => {
    expect(startTags('<p>a</p><h2>b</h2><h3>c</h3>', HEADING_TAGS, 1).map((t) => [t.name, t.start, t.end])).toEqual([['h2', 8, 12]])
  })

  // Each of these made a reader that looks ahead from every "<" (or every quote)
  // read the rest again: seconds to minutes. Read once, each takes milliseconds;
  // the bound is on each text, and the test's own time-out leaves room for eight
  // of them on a loaded machine.
  it('reads hostile texts in one pass', { timeout: 60_000 }, () => {
    for (const hostile of [
      '<a title="'.repeat(100_000),
      '<!--'.repeat(100_000),
      '<script><!--<script>'.repeat(50_000),
      '<h1 x=\'>'.repeat(100_000),
      '</'.repeat(200_000),
      '<![CDATA['.repeat(100_000),
      '<template>'.repeat(100_000) + 'x',
      '<title></titl'.repeat(100_000),
    ]) {
      const t0 = performance.now()
      htmlToText(hostile)
      startTags(hostile, HEADING_TAGS)
      expect(performance.now() - t0, hostile.slice(0, 20)).toBeLessThan(2000)
    }
  })
})

// The web view's parser follows the HTML standard, as parse5 does (the parser
// jsdom uses), here with scripting on as in the web view. On random texts of
// the pieces that matter, the reader must find the same headings and the same
// text as the parsed document holds.
describe('the tag reader agrees with the HTML standard\'s parser', () => {
  /** Elements whose text the page never shows. */
  const HIDDEN = new Set(['script', 'style', 'noscript', 'iframe', 'noembed', 'noframes'])

  function walk(node: Node, visit: (n: Node, hidden: boolean) => void, hidden = false): void {
    visit(node, hidden)
    const el = node as Element
    // A template's content is a fragment of its own, outside the document.
    for (const child of el.childNodes ?? []) walk(child, visit, hidden || HIDDEN.has(el.tagName))
  }

  /** Where the heading start tags stand, and the page's text without white space; null when the text ends inside a tag. */
  function parsed(html: string): { headings: number[]; text: string } | null {
    let endsInTag = false
    const doc = parse(html, {
      scriptingEnabled: true,
      sourceCodeLocationInfo: true,
      onParseError: (e) => void (endsInTag ||= e.code === 'eof-in-tag'),
    })
    if (endsInTag) return null
    const headings: number[] = []
    const texts: { at: number; value: string }[] = []
    walk(doc, (n, hidden) => {
      if (n.nodeName === '#text' && !hidden) texts.push({ at: n.sourceCodeLocation!.startOffset, value: (n as DefaultTreeAdapterMap['textNode']).value })
      const tag = (n as Element).tagName
      if (tag !== undefined && HEADING_TAGS.has(tag)) headings.push((n as Element).sourceCodeLocation!.startTag!.startOffset)
    })
    texts.sort((a, b) => a.at - b.at)
    return { headings: headings.sort((a, b) => a - b), text: texts.map((t) => t.value).join('').replace(/\s+/g, '') }
  }

  const pieces = [
    '<h1>', '<h2 class="a>b">', "<h3 title='<h4>'>", '</h2>', '</h1 x=">">', '<H2\n>', '</H2\n>', '<h5/>', '<p>', '<b>', '</b>',
    'x', 'yz', ' ', '\n', '"', "'", '>', '<', '/', '=', '-', '!',
    '<!--', '-->', '--!>', '<!-- <h2>c</h2> -->', '<?x>', '<!x>', '</ x>', '</>', '<!DOCTYPE html>',
    '<script>', '</script>', '<SCRIPT>', '</script >', '<!--<script>', 'document.write("<h3>w</h3>")',
    '<style>', '</style>', '</stylex>', '<noscript>', '</noscript>', '<template>', '</template>', '<iframe>', '</iframe>',
    '<title>', '</title>', '<textarea>', '</textarea>', '<xmp>', '</xmp>', '<plaintext>',
    '&amp;', '&lt;h2&gt;', '&nbsp;',
  ]
  let seed = 2024
  const rand = (n: number) => {
    seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff
    return (seed >>> 8) % n
  }

  // Six thousand parses with source places take a second or two alone, and
  // several times that on a loaded machine: the test has its own time-out.
  it('on many random texts', { timeout: 60_000 }, () => {
    let compared = 0
    for (let i = 0; i < 6000; i++) {
      const html = Array.from({ length: 1 + rand(12) }, () => pieces[rand(pieces.length)]).join('')
      const doc = parsed(html)
      if (doc === null) continue
      compared++
      expect(startTags(html, HEADING_TAGS).map((t) => t.start), JSON.stringify(html)).toEqual(doc.headings)
      expect(htmlToText(html).replace(/\s+/g, ''), JSON.stringify(html)).toBe(doc.text)
      expect(hasText(html), JSON.stringify(html)).toBe(doc.text !== '')
    }
    // Texts that end inside a tag are read as text (see the table above); most texts are compared.
    expect(compared).toBeGreaterThan(4000)
  })
})
