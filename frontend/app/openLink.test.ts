import { describe, expect, it, vi } from 'vitest'
import { openLink, safeLinkAddress } from './openLink'

describe('safeLinkAddress', () => {
  it.each([
    ['https://example.org/a b', 'https://example.org/a%20b'],
    ['  HTTP://Example.org/x  ', 'http://example.org/x'],
    ['mailto:someone@example.org', 'mailto:someone@example.org'],
    ['mailto:x@y?attach=/home/u/.ssh/id_rsa', 'mailto:x@y'],
    ['mailto:x@y?subject=Hi%20there&attach=/etc/passwd&body=Line%0Atwo', 'mailto:x@y?subject=Hi%20there&body=Line%0Atwo'],
    ['mailto:x@y?Attach=a&ATTACHMENT=b&x-attach=c&%61ttach=d', 'mailto:x@y'],
    ['MAILTO:x@y?Subject=A&BODY=b', 'mailto:x@y?subject=A&body=b'],
    ['mailto:x@y?%73ubject=Hi', 'mailto:x@y?subject=Hi'],
    ['mailto:x@y,z@w?cc=a@b&bcc=c@d&to=e@f', 'mailto:x@y,z@w'],
    ['mailto:x@y?subject=a=b&body=', 'mailto:x@y?subject=a=b&body='],
    ['mailto:x@y?&&subject=A&body', 'mailto:x@y?subject=A'],
    ['mailto:x@y?subject=A#attach=/etc/passwd', 'mailto:x@y?subject=A'],
    ['https://example.org/p?attach=/etc/passwd', 'https://example.org/p?attach=/etc/passwd'],
    ['ht\ttp\ns://example.org/', 'https://example.org/'],
    ['java\tscript:alert(1)', null],
    ['javascript:alert(1)', null],
    ['JAVASCRIPT:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['file:///etc/passwd', null],
    ['tel:+123', null],
    ['/relative/path', null],
    ['', null],
    ['   ', null],
  ])('%j → %j', (raw, want) => {
    expect(safeLinkAddress(raw)).toBe(want)
  })
})

describe('openLink', () => {
  it('hands an allowed address to the opener', async () => {
    const open = vi.fn(async () => {})
    const fallback = vi.fn()
    await expect(openLink(' https://example.org ', { open, fallback })).resolves.toBe(true)
    expect(open).toHaveBeenCalledWith('https://example.org/')
    expect(fallback).not.toHaveBeenCalled()
  })

  it('hands on and falls back to a mail link without its other fields', async () => {
    const open = vi.fn(async () => {
      throw new Error('no mail program')
    })
    const fallback = vi.fn()
    await expect(openLink('mailto:x@y?attach=/home/u/.ssh/id_rsa&subject=S', { open, fallback })).resolves.toBe(true)
    expect(open).toHaveBeenCalledWith('mailto:x@y?subject=S')
    expect(fallback).toHaveBeenCalledWith('mailto:x@y?subject=S')
  })

  it('falls back to a new window when the opener refuses', async () => {
    const open = vi.fn(async () => {
      throw new Error('not allowed')
    })
    const fallback = vi.fn()
    await openLink('https://example.org/x', { open, fallback })
    expect(fallback).toHaveBeenCalledWith('https://example.org/x')
  })

  it('opens nothing for a refused scheme', async () => {
    const open = vi.fn(async () => {})
    const fallback = vi.fn()
    await expect(openLink('javascript:alert(1)', { open, fallback })).resolves.toBe(false)
    expect(open).not.toHaveBeenCalled()
    expect(fallback).not.toHaveBeenCalled()
  })
})
