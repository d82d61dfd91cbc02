import { describe, expect, it } from 'vitest'
import { bodyMedia, cardTitle, hasPreview } from './cardText'

describe('cardTitle', () => {
  it.each([
    ['short', 'short'],
    ['x'.repeat(60), 'x'.repeat(60)],
    ['x'.repeat(61), 'x'.repeat(60) + '…'],
    ['😀'.repeat(60), '😀'.repeat(60)],
    ['x'.repeat(59) + '😀x', 'x'.repeat(59) + '😀…'],
    ['', ''],
  ])('%s', (title, shown) => {
    expect(cardTitle(title)).toBe(shown)
  })
})

describe('hasPreview', () => {
  it.each([
    ['Title', 'Some body', true],
    ['Title', '  Title \n', false],
    [' Title ', 'Title', false],
    ['Title', '   ', false],
    ['Title', '', false],
  ])('title %j, body %j → %s', (title, body, shown) => {
    expect(hasPreview(title, body)).toBe(shown)
  })
})

describe('bodyMedia', () => {
  it('lists images, then links not preceded by "!"', () => {
    const body = 'See [the docs](https://a.example/d) and ![a cat](https://a.example/c.png)[](https://a.example/e) ![](https://a.example/f.png)'
    expect(bodyMedia(body)).toEqual([
      { type: 'image', url: 'https://a.example/c.png', label: 'a cat' },
      { type: 'image', url: 'https://a.example/f.png', label: 'https://a.example/f.png' },
      { type: 'link', url: 'https://a.example/d', label: 'the docs' },
      { type: 'link', url: 'https://a.example/e', label: 'https://a.example/e' },
    ])
  })

  it('finds nothing in plain text', () => {
    expect(bodyMedia('no [brackets] here (nor links)')).toEqual([])
  })

  // The one-pass scan must find what the plain patterns find; compared on many small random texts.
  it('agrees with the plain patterns', () => {
    const reference = (body: string) => [
      ...Array.from(body.matchAll(/!\[([^\]]*)\]\(([^)]+)\)/g), (m) => ['image', m[1], m[2]] as const),
      ...Array.from(body.matchAll(/(?<!!)\[([^\]]*)\]\(([^)]+)\)/g), (m) => ['link', m[1], m[2]] as const),
    ]
      .filter(([, , url]) => url.trim() !== '')
      .map(([type, label, url]) => ({ type, url: url.trim(), label: label.trim() || url.trim() }))
    let seed = 9
    const rand = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff), (seed >>> 8) % n)
    const alphabet = ['[', ']', '(', ')', '!', 'a', ' ', '\n', '](', '![']
    for (let i = 0; i < 5000; i++) {
      const body = Array.from({ length: rand(14) }, () => alphabet[rand(alphabet.length)]).join('')
      expect(bodyMedia(body), JSON.stringify(body)).toEqual(reference(body))
    }
  })
})
