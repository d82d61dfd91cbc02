// @vitest-environment jsdom
import { describe, expect, it } from 'vitest'
import { sendOrCloseKeys } from './sendKeys'

describe('sendOrCloseKeys', () => {
  it.each([
    { key: 'Enter', mods: {}, sent: 1, closed: 0, prevented: true },
    { key: 'Escape', mods: {}, sent: 0, closed: 1, prevented: true },
    { key: 'Enter', mods: { shiftKey: true }, sent: 0, closed: 0, prevented: false },
    { key: 'Enter', mods: { ctrlKey: true }, sent: 0, closed: 0, prevented: false },
    { key: 'Escape', mods: { altKey: true }, sent: 0, closed: 0, prevented: false },
    { key: 'Enter', mods: { metaKey: true }, sent: 0, closed: 0, prevented: false },
    { key: 'a', mods: {}, sent: 0, closed: 0, prevented: false },
  ])('$key with $mods: sent $sent, closed $closed', ({ key, mods, sent, closed, prevented }) => {
    let sends = 0
    let closes = 0
    const onKeydown = sendOrCloseKeys(
      () => sends++,
      () => closes++,
    )
    const e = new KeyboardEvent('keydown', { key, cancelable: true, ...mods })
    onKeydown(e)
    expect({ sends, closes, prevented: e.defaultPrevented }).toEqual({ sends: sent, closes: closed, prevented })
  })
})
