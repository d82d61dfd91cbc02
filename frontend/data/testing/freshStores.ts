// The set-up of the tests that run the real stores against an in-process
// database. Call it at the top of a test file: it registers the file's hooks.
import { beforeEach } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import * as db from '../db'
import { useFreshDb, type FreshDb } from './fixtures'

/** Before every test: fresh stores and a new empty database, already opened. */
export function useFreshStoresAndDb(): { readonly fresh: FreshDb } {
  let fresh: FreshDb | null = null
  beforeEach(async () => {
    setActivePinia(createPinia())
    fresh = await useFreshDb()
    await db.getDb()
  })
  return {
    get fresh() {
      if (fresh === null) throw new Error('the database is set up before each test; use it inside a test')
      return fresh
    },
  }
}
