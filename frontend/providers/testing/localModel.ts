// The set-up of the tests whose model calls go to a fake local model server. Call
// it at the top of a test file: it registers the file's hooks.
import { afterAll, beforeAll, beforeEach } from 'vitest'
import { FakeModelServer } from '../../../tests/fakes/modelServer'
import { setEndpoints } from '../clients'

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
