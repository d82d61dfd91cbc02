import { describe, expect, it } from 'vitest'
import { shownMarkdown } from './markdownShown'

describe('shownMarkdown', () => {
  it.each([
    ['left &rarr; right, &#32;x &#x41;', 'left → right,  x A'],
    // Decoded once: "&amp;lt;" reads "&lt;".
    ['&amp;lt;b&amp;gt;', '&lt;b&gt;'],
    // Only a reference that ends in ";" is one, as in a rendered document.
    ['&copy 2020 AT&T &bogus;', '&copy 2020 AT&T &bogus;'],
    // Code stays as written: spans (closed by a run of as many backticks), fences, indented code.
    ['`&lt;` and ``a ` &amp; `` &lt;', '`&lt;` and ``a ` &amp; `` <'],
    ['``` &amp; `` &amp;', '``` & `` &'],
    ['&gt;\n```\n&gt;\n```\n&gt;', '>\n```\n&gt;\n```\n>'],
    ['text\n\n    &amp; code\n\n&amp;', 'text\n\n    &amp; code\n\n&'],
    ['a\r\n&amp;\r\nb', 'a\r\n&\r\nb'],
  ])('%j', (text, expected) => {
    expect(shownMarkdown(text)).toBe(expected)
  })
})
