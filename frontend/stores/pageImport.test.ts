import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import type { ExtractPayload } from '../api/extract'
import { usePageImportStore, type ImportMode } from './pageImport'

const first: ExtractPayload = { html: '<p>a</p>', source_url: 'https://a.example/', source_title: 'A' }
const second: ExtractPayload = { html: '<p>b</p>', source_url: null, source_title: null }

beforeEach(() => setActivePinia(createPinia()))

describe('page arrival', () => {
  it('replaces a pending page and takes the noise choice from the run', () => {
    const store = usePageImportStore()
    store.setIncludeNoise(false)
    store.receivePage(first)
    store.setDialogNoise(true)
    store.receivePage(second)
    expect(store.pendingPage).toEqual(second)
    expect(store.dialogNoise).toBe(false)
    expect(store.importDialogOpen).toBe(true)
  })
})

describe('the choice in the dialog', () => {
  it.each<[ImportMode, boolean, boolean]>([
    // mode, the dialog's noise box, the noise the page is imported with
    ['syntactic', true, false],
    ['syntactic', false, false],
    ['semantic', true, true],
    ['semantic', false, false],
  ])('%s with the noise box %s imports with noise %s, which the run keeps', (mode, box, noise) => {
    const store = usePageImportStore()
    store.setIncludeNoise(!noise)
    store.receivePage(first)
    store.setDialogNoise(box)
    expect(store.choose(mode)).toEqual({ page: first, noise })
    expect([store.importDialogOpen, store.pendingPage, store.includeNoise]).toEqual([false, null, noise])
  })

  it('hands out nothing and changes nothing when no page waits', () => {
    const store = usePageImportStore()
    store.setIncludeNoise(true)
    expect(store.choose('syntactic')).toBeNull()
    expect(store.includeNoise).toBe(true)
  })

  it('Cancel drops the page and leaves the noise choice of the run', () => {
    const store = usePageImportStore()
    store.setIncludeNoise(false)
    store.receivePage(first)
    store.setDialogNoise(true)
    store.cancel()
    expect([store.importDialogOpen, store.pendingPage, store.includeNoise]).toEqual([false, null, false])
    expect(store.choose('semantic')).toBeNull()
  })
})

describe('imports under way', () => {
  it('loads while any session has an import under way', () => {
    const store = usePageImportStore()
    store.beginImport('s1')
    store.beginImport('s2')
    store.endImport('s1')
    expect([store.isImporting('s1'), store.isImporting('s2'), store.isLoading]).toEqual([false, true, true])
    store.endImport('s2')
    expect(store.isLoading).toBe(false)
  })
})
