// The store "saveStatus": whether something the user made is not yet stored
// because a write failed, so the page can say so. The stores that write (the
// map, the Skia links) report their failures here, and report again once
// everything was written after them.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import type { WriteStatus } from './storedWrites'

export type SaveSource = 'map' | 'links'

const WHAT: Record<SaveSource, string> = {
  map: 'changes to the map',
  links: 'Skia links and their notes',
}

export const useSaveStatusStore = defineStore('saveStatus', () => {
  const failing = ref<SaveSource[]>([])

  /** What the page tells the user, or null while everything is stored. */
  const message = computed<string | null>(() => {
    if (failing.value.length === 0) return null
    const what = (['map', 'links'] as const).filter((s) => failing.value.includes(s)).map((s) => WHAT[s])
    return `Not saved yet: ${what.join(' and ')}. Kavri keeps trying to save them.`
  })

  function failed(source: SaveSource): void {
    if (!failing.value.includes(source)) failing.value = [...failing.value, source]
  }

  function stored(source: SaveSource): void {
    if (failing.value.includes(source)) failing.value = failing.value.filter((s) => s !== source)
  }

  /** What a store's writes report to. */
  function reporter(source: SaveSource): WriteStatus {
    return { failed: () => failed(source), stored: () => stored(source) }
  }

  return { failing, message, failed, stored, reporter }
})
