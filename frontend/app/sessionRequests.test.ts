import { describe, expect, it } from 'vitest'
import { exportStem } from './sessionRequests'

describe('file stem of an exported document', () => {
  it.each([
    ['Guide · Welcome to Kavri', 'guide___welcome_to_kavri'],
    ['éàü ô', '_____'],
    ['Map 🚀', 'map___'],
    ['', 'kavri_export'],
    [null, 'kavri_export'],
    ['ABC-12', 'abc_12'],
  ])('title %j gives stem %j', (title, stem) => {
    expect(exportStem(title)).toBe(stem)
  })
})
