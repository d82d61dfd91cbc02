import { describe, expect, it } from 'vitest'
import { modeLabelText, showsModeLabel } from './modeLabel'

describe('mode label', () => {
  it.each([
    ['syntactic', true, 'syntactic', true],
    ['syntactic', false, 'syntactic', true],
    ['semantic', true, 'semantic · noise', true],
    ['semantic', false, 'semantic', true],
    ['ai', true, 'AI', true],
    ['manual', true, '', false],
    ['something-else', false, '', true],
  ])('%s with noise %s reads %j', (mode, noise, text, shown) => {
    expect(modeLabelText(mode, noise)).toBe(text)
    expect(showsModeLabel(mode)).toBe(shown)
  })
})
