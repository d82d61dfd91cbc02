// @vitest-environment jsdom
import { describe, expect, it } from 'vitest'
import { extractMedia, firstBackgroundImage, isDocumentAddress } from './media'

const BASE = 'https://example.org/blog/post.html'

describe('extractMedia', () => {
  it.each([
    ['no media', '<p>Only text</p>', BASE, []],
    [
      'the same image in src and srcset is listed once',
      '<img src="a.png" srcset="a.png 1x, b.png 2x" alt="A">',
      BASE,
      [
        { type: 'image', url: 'https://example.org/blog/a.png', alt: 'A' },
        { type: 'image', url: 'https://example.org/blog/b.png', alt: 'A' },
      ],
    ],
    [
      'the same address as image and link is listed per type',
      '<a href="pic.jpg"><img src="pic.jpg"></a>',
      BASE,
      [
        { type: 'image', url: 'https://example.org/blog/pic.jpg' },
        { type: 'link', url: 'https://example.org/blog/pic.jpg' },
      ],
    ],
    [
      'documents by extension, case-insensitive, before a query',
      '<a href="/files/Report.PDF?v=2"> Annual report </a><a href="page.html">Page</a><a href="x.docx#p2">d</a><a href="x.pdfx">no</a>',
      BASE,
      [
        { type: 'doc', url: 'https://example.org/files/Report.PDF?v=2', text: 'Annual report' },
        { type: 'link', url: 'https://example.org/blog/page.html', text: 'Page' },
        { type: 'doc', url: 'https://example.org/blog/x.docx#p2', text: 'd' },
        { type: 'link', url: 'https://example.org/blog/x.pdfx', text: 'no' },
      ],
    ],
    [
      'without a base relative addresses stay, and "#x" and "/" are dropped',
      '<a href="rel/page">r</a><a href="#top">t</a><a href="/">root</a><a href="">e</a><img src="i.png">',
      undefined,
      [
        { type: 'image', url: 'i.png' },
        { type: 'link', url: 'rel/page', text: 'r' },
      ],
    ],
    [
      'with a base fragments, empty and root links resolve and stay',
      '<a href="#top">t</a><a href="">e</a><a href="/">root</a>',
      BASE,
      [
        { type: 'link', url: 'https://example.org/blog/post.html#top', text: 't' },
        { type: 'link', url: 'https://example.org/blog/post.html', text: 'e' },
        { type: 'link', url: 'https://example.org/', text: 'root' },
      ],
    ],
    [
      'script addresses are dropped',
      '<a href="javascript:alert(1)">x</a><a href=" JavaScript:void(0)">y</a><img srcset="javascript:x 1x, ok.png 2x">',
      BASE,
      [{ type: 'image', url: 'https://example.org/blog/ok.png' }],
    ],
    [
      'without a base, addresses that the URL parser reads as javascript: are dropped',
      '<a href="java&#x09;script:alert(1)">tab</a><a href="&#x01;javascript:alert(1)">c0</a><a href=" &#x1F;JaVa&#x0A;Script&#x0D;:x">mixed</a>' +
        '<img src="&#x0D;javascript:x"><a href="&#xA0;javascript:x">nbsp</a><a href="JAVASCRIPT:x">upper</a>' +
        '<a href="java script:x">space</a><a href="javascript&#x01;:x">inner c0</a><a href="javascripts:x">s</a><a href="&#x09;java">short</a>',
      undefined,
      [
        { type: 'link', url: 'java script:x', text: 'space' },
        { type: 'link', url: 'javascript\u0001:x', text: 'inner c0' },
        { type: 'link', url: 'javascripts:x', text: 's' },
        { type: 'link', url: '\tjava', text: 'short' },
      ],
    ],
    [
      'srcset with width descriptors',
      '<img srcset="small.jpg 480w, large.jpg 1080w">',
      'https://cdn.example.org/',
      [
        { type: 'image', url: 'https://cdn.example.org/small.jpg' },
        { type: 'image', url: 'https://cdn.example.org/large.jpg' },
      ],
    ],
    [
      'order: og image, img, picture sources, backgrounds, video, audio, links',
      '<a href="l">L</a><audio src="s.mp3"><source src="s.ogg"></audio><video src="v.mp4"><source src="v.webm"></video>' +
        '<div style="color:red; background-image : url( \'bg.jpg\' )"></div><picture><source srcset="p.webp"><img src="p.jpg"></picture>' +
        '<meta property="og:image" content="https://img.example/og.png"><meta property="og:image" content="second.png">',
      'https://x.test/',
      [
        { type: 'image', url: 'https://img.example/og.png', og: true },
        { type: 'image', url: 'https://x.test/p.jpg' },
        { type: 'image', url: 'https://x.test/p.webp' },
        { type: 'image', url: 'https://x.test/bg.jpg' },
        { type: 'video', url: 'https://x.test/v.mp4' },
        { type: 'video', url: 'https://x.test/v.webm' },
        { type: 'audio', url: 'https://x.test/s.mp3' },
        { type: 'audio', url: 'https://x.test/s.ogg' },
        { type: 'link', url: 'https://x.test/l', text: 'L' },
      ],
    ],
    [
      'a base that cannot be parsed leaves addresses as written',
      '<img src="a.png">',
      'not a url',
      [{ type: 'image', url: 'a.png' }],
    ],
  ])('%s', (_n, html, base, expected) => {
    expect(extractMedia(html, base)).toEqual(expected)
  })

  it('loads nothing and runs nothing from the parsed page', () => {
    const w = window as unknown as { __ran?: boolean }
    const items = extractMedia('<img src="x" onerror="window.__ran = true"><script>window.__ran = true</script>', BASE)
    expect(items).toEqual([{ type: 'image', url: 'https://example.org/blog/x' }])
    expect(w.__ran).toBeUndefined()
    expect(document.querySelector('img')).toBeNull()
  })
})

describe('isDocumentAddress', () => {
  it.each([
    ['a.pdf', true],
    ['a.ODP#x', true],
    ['a.xlsx?dl=1', true],
    ['a.pdf/', false],
    ['pdf', false],
  ])('%s', (url, doc) => {
    expect(isDocumentAddress(url)).toBe(doc)
  })
})

describe('firstBackgroundImage', () => {
  const reference = (style: string) => {
    const m = /background-image\s*:\s*url\(\s*['"]?([^'")\s]+)['"]?\s*\)/i.exec(style)
    return m ? m[1] : null
  }

  it('agrees with the declaration pattern on many random styles', () => {
    const alphabet = ['background-image', 'BACKGROUND-IMAGE', ':', 'url(', 'background-image:url(', 'Background-Image : url( ', ')', "'", '"', ' ', 'a', 'b.png', ';', '(']
    let found = 0
    let seed = 99
    const rand = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff), (seed >>> 8) % n)
    for (let i = 0; i < 5000; i++) {
      const s = Array.from({ length: rand(12) }, () => alphabet[rand(alphabet.length)]).join('')
      expect(firstBackgroundImage(s), JSON.stringify(s)).toBe(reference(s))
      if (reference(s) !== null) found++
    }
    expect(found).toBeGreaterThan(100)
  })

  // A pattern that backtracks would take many seconds here and run into the test's time-out.
  it('stays linear on many unclosed declarations', () => {
    const style = ('background-image:url(' + 'a'.repeat(3000)).repeat(3000)
    expect(firstBackgroundImage(style)).toBeNull()
  })
})
