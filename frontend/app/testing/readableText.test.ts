// @vitest-environment jsdom
// The readable measure itself: a block counts only as the popup shows it, word for
// word, and only in an atom the map shows.
import { describe, expect, it } from 'vitest'
import type { Atom } from '../../data/records'
import { makeAtom } from '../../data/testing/fixtures'
import { atomsTheMapShows, htmlDocumentText, readability } from './readableText'

const PAGE = '<h2>Usage</h2><p>Call it once a day.</p>'

describe('the readable measure', () => {
  it.each<[string, Partial<Atom>[], boolean, string[]]>([
    ['the blocks as written', [{ title: 'Usage', body: 'Call it once a day.' }], false, []],
    ['white space runs and line breaks read as one blank', [{ title: 'Usage', body: 'Call  it\n once\ta day.' }], false, []],
    ['words glued or split', [{ title: 'Usa ge', body: 'Cal lito nceaday.' }], false, ['Usage', 'Call it once a day.']],
    ['a block standing inside longer words', [{ title: 'Misusage', body: 'Recall it once a day.' }], false, ['Usage', 'Call it once a day.']],
    ['a block in an atom that shows a failure', [{ title: 'Usage' }, { title: 'Error', body: 'Call it once a day.', error: true }], false, ['Call it once a day.']],
    ['a block in a noise atom the run hides', [{ title: 'Usage' }, { title: 'Tip', body: 'Call it once a day.', noise: true }], false, ['Call it once a day.']],
    ['a block in a noise atom the run shows', [{ title: 'Usage' }, { title: 'Tip', body: 'Call it once a day.', noise: true }], true, []],
  ])('%s', (_name, atoms, includeNoise, missing) => {
    const all = atoms.map((a, i) => makeAtom({ id: `a${i}`, body: '', ...a }))
    const r = readability(htmlDocumentText(PAGE), atomsTheMapShows(all, 's1', includeNoise))
    expect(r.missing).toEqual(missing)
  })
})
