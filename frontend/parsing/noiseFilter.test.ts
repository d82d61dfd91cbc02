import { describe, expect, it } from 'vitest'
import { filterNoise, noiseModelFor, splitParagraphs } from './noiseFilter'

describe('filterNoise', () => {
  it.each([
    ['only filler', 'Sure!\n\nLet me know if you have any questions.\n\nHope', 'Hope'],
    ['all filler gives empty', 'Certainly.\n\nFeel free to reach out!\n\nDoes this help?', ''],
    ['closing sentence after text', 'Point one.\n\nThe answer is 42. Let me know if you have any questions.', 'Point one.\n\nThe answer is 42.'],
    ['closing sentence alone drops the paragraph', 'The answer is 42.\n\nlet me know if you have any questions', 'The answer is 42.'],
    ['follow me on a long paragraph', 'Body.\n\nFollow me on every network for more content like this and much more.', 'Body.'],
    ['typographic apostrophe is kept', 'Body.\n\nDon\u2019t forget to like this', 'Body.\n\nDon\u2019t forget to like this'],
    ['plain apostrophe is dropped', 'Body.\n\nDon\'t forget to like this', 'Body.'],
    ['CR between line feeds keeps one paragraph', 'Sure!\r\n\r\nBody', 'Sure!\r\n\r\nBody'],
    ['carriage returns alone end lines as line feeds do', 'Sure!\r\rThe answer is 42.\r\rLet me know if you have any questions.', 'The answer is 42.'],
    ['three or more line feeds become one empty line', 'A\n\n\n\nB', 'A\n\nB'],
    ['Italian filler', 'Certo!\n\nRisposta.\n\nSpero che questo ti sia stato utile.', 'Risposta.'],
    ['Italian tail', 'Risposta qui. Fammi sapere se hai altre domande.', 'Risposta qui.'],
    ['a later tail pattern sees what an earlier one left', 'Text here. I hope this is helpful. Feel free to ask.', 'Text here.'],
    ['an earlier tail pattern is not tried again', 'Text here. Feel free to ask. I hope this is helpful.', 'Text here. Feel free to ask.'],
    ['tail only on the last paragraph', 'A. Does this help?\n\nB.', 'A. Does this help?\n\nB.'],
    ['tail needs white space before it', 'Text.Does this help?', 'Text.Does this help?'],
    ['kept paragraph keeps inner white space', '  indented\n\n  more  \n\n', 'indented\n\n  more'],
    ['sure as the start of a sentence stays', 'Sure, here is the plan: do X.', 'Sure, here is the plan: do X.'],
    ['empty', '', ''],
    // The calls to like, share or follow count only where a paragraph starts with them.
    ['follow us on in the middle of a sentence stays', 'Body.\n\nAfter the talk the children follow us on the walk home.', 'Body.\n\nAfter the talk the children follow us on the walk home.'],
    ['subscribe to in the middle of a sentence stays', 'Body.\n\nMost tenants subscribe to the view that rents are too high.', 'Body.\n\nMost tenants subscribe to the view that rents are too high.'],
    ['check out my blog in the middle of a sentence stays', 'Body.\n\nHe said: check out my blog of field notes from 1998.', 'Body.\n\nHe said: check out my blog of field notes from 1998.'],
    ['if you liked this article in the middle of a sentence stays', 'Body.\n\nAsk yourself if you liked this article before you cite it.', 'Body.\n\nAsk yourself if you liked this article before you cite it.'],
    ['like and subscribe in the middle of a sentence stays', 'Body.\n\nThe video ends with like and subscribe cards.', 'Body.\n\nThe video ends with like and subscribe cards.'],
    ['leave a comment below in the middle of a sentence stays', 'Body.\n\nReviewers leave a comment below each changed line.', 'Body.\n\nReviewers leave a comment below each changed line.'],
    ['hit the bell in the middle of a sentence stays', 'Body.\n\nAt dawn the monks hit the bell three times.', 'Body.\n\nAt dawn the monks hit the bell three times.'],
    ['follow us on at the start of a later paragraph goes', 'Body.\n\n  Follow us on the walk home, every Sunday.\n\nEnd.', 'Body.\n\nEnd.'],
  ])('%s', (_name, input, output) => {
    expect(filterNoise(input)).toBe(output)
  })

  // A pattern that backtracks would take more than a minute here and run into the test's time-out.
  it('stays linear on long runs of blanks', () => {
    const text = 'Start' + ' '.repeat(200_000) + 'x' + '\t'.repeat(200_000) + 'does this'
    expect(filterNoise(text)).toBe(text)
  })
})

describe('tail patterns agree with their plain form', () => {
  // The plain form: white space before the phrase, removed with it.
  const TAILS = [
    /\s+let me know if (you have|there are) (any |more )?questions?\.?\s*$/i,
    /\s+feel free to (reach out|ask|contact( me)?|get in touch)\.?\s*$/i,
    /\s+i hope (this|that) (was |is )?(helpful|useful|clear)\.?\s*$/i,
    /\s+does this (make sense|help)\??\s*$/i,
    /\s+let me know in the comments?\.?\s*$/i,
    /\s+fammi sapere se hai (altre |qualche )?domande?\.?\s*$/i,
  ]
  const reference = (p: string) => {
    let last = p
    for (const re of TAILS) last = last.replace(re, '').trimEnd()
    return last.trim()
  }

  it('on many random last paragraphs', () => {
    // One paragraph each: a carriage return comes with its line feed (two alone would end the paragraph).
    const pieces = ['Text.', ' ', '\t', '\r\n', 'x', 'let me know if you have any questions', 'Does this help?', 'I hope that is clear.', 'feel free to ask', 'let me know in the comments', '.', '?']
    let seed = 5
    const rand = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff), (seed >>> 8) % n)
    let changed = 0
    for (let i = 0; i < 5000; i++) {
      const p = 'Start' + Array.from({ length: rand(8) }, () => pieces[rand(pieces.length)]).join('')
      expect(filterNoise(p), JSON.stringify(p)).toBe(reference(p))
      if (reference(p) !== p.trim()) changed++
    }
    expect(changed).toBeGreaterThan(200)
  })
})

describe('paragraphs', () => {
  it('are cut where the plain pattern cuts them, on many random texts', () => {
    const pieces = ['a', ' ', '\n', '\r', '\r\n', 'Sure!', '\n\n']
    let seed = 11
    const rand = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff), (seed >>> 8) % n)
    let cut = 0
    for (let i = 0; i < 5000; i++) {
      const text = Array.from({ length: rand(10) }, () => pieces[rand(pieces.length)]).join('')
      const plain = text.split(/(?:\n|\r(?!\n)){2,}/)
      expect(splitParagraphs(text), JSON.stringify(text)).toEqual(plain)
      if (plain.length > 1) cut++
    }
    expect(cut).toBeGreaterThan(1000)
  })
})

describe('noiseModelFor', () => {
  it.each([
    ['claude', 'claude-other', 'claude-haiku-4-5-20251001'],
    ['gpt', 'gpt-4o-mini', 'gpt-4o-mini'],
    ['gemini', 'gemini-2.0-flash', 'gemini-2.0-flash'],
    ['ollama', 'qwen3:4b', 'qwen3:4b'],
  ])('%s', (provider, parserModel, model) => {
    expect(noiseModelFor(provider, parserModel)).toBe(model)
  })
})
