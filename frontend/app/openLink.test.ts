import { describe, expect, it, vi } from 'vitest'
import { openLink, safeLinkAddress } from './openLink'

describe('safeLinkAddress', () => {
  it.each([
    ['https://example.org/a b', 'https://example.org/a%20b'],
    ['  HTTP://Example.org/x  ', 'http://example.org/x'],
    ['mailto:someone@example.org', 'mailto:someone@example.org'],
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
