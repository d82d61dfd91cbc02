import { describe, expect, it } from 'vitest'
import { analysisContent, exportContent, sessionContext } from './chatPrompts'

describe('session context and the analysis message', () => {
  it('joins atoms with an empty line, an empty body leaving its line feed', () => {
    const context = sessionContext([
      { title: 'A', body: 'a' },
      { title: 'B', body: '' },
    ])
    expect(analysisContent(context, 'Q')).toBe('[ATOM: A]\na\n\n[ATOM: B]\n\n\nDomanda: Q')
  })

  it('is empty for no atoms', () => {
    expect(sessionContext([])).toBe('')
  })
})

describe('export request', () => {
  it.each([
    ['', 'CTX'],
    ['   \n\t', 'CTX'],
    ['  as a report ', 'CTX\n\nAdditional instruction: as a report'],
  ])('instruction %j', (instruction, content) => {
    expect(exportContent('CTX', instruction)).toBe(content)
  })
})
