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
})
