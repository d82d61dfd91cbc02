// Set-ups shared by the tests that run the real stores against a fake local
// model server and an in-process database. Call them at the top of a test file:
// they register the file's hooks.
import { afterAll, beforeAll, beforeEach } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { FakeModelServer } from '../../../tests/fakes/modelServer'
import { setEndpoints } from '../../providers/clients'
import * as db from '../db'
import { useFreshDb, type FreshDb } from './fixtures'

/**
 * One fake server speaking the local model's wire format for the whole file,
 * set as the local model's endpoint, with its queue and calls cleared before
 * every test. The endpoints go back to their defaults after the file.
 */
export function useLocalModelServer(): FakeModelServer {
  const server = new FakeModelServer({ format: 'ollama' })
  beforeAll(async () => {
    await server.start()
    setEndpoints({ ollama: server.baseURL })
  })
  afterAll(async () => {
    setEndpoints()
    await server.close()
  })
  beforeEach(() => server.reset())
  return server
}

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
