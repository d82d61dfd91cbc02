import { describe, expect, it } from 'vitest'
import { errorText } from './errorText'

describe('errorText', () => {
  it.each([
    ['an Error', new Error('model not found'), 'model not found'],
    ['an Error without a message', new Error(''), 'Error'],
    ["a host command's rejection text", 'pdf save failed: disk full', 'pdf save failed: disk full'],
    ['an object with a message', { message: 'forbidden path: /x' }, 'forbidden path: /x'],
    ['an object with an empty message', { message: '' }, '[object Object]'],
    ['nothing', null, 'null'],
  ])('%s', (_name, thrown, text) => {
    expect(errorText(thrown)).toBe(text)
  })
})
