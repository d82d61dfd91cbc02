// The model path of the text-to-atoms pipeline from the real window: the page (origin
// app://localhost) talks to a fake local model server on localhost:11434, which, like a
// stock local server, refuses page origins outside its default list.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { type App, launch } from './harness'
import { FakeModelServer, openaiTextReply, startFakeServer } from '../fakes/modelServer'

describe('pipeline model path', () => {
  let app: App
  let local: FakeModelServer

  beforeAll(async () => {
    local = await startFakeServer({ format: 'ollama', port: 11434, host: 'localhost' })
    app = await launch()
  })

  afterAll(async () => {
    await app?.close()
    await local?.close()
  })

  beforeEach(() => local.reset())

  it('reaches the local model server from the page origin, preflight included', async () => {
    local.enqueue(openaiTextReply('[{"title":"A","raw_content":"a"}]'))
    const [status, content] = await app.execute<[number, string]>(`
      const res = await fetch('http://localhost:11434/v1/chat/completions', {
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: 'Bearer ollama', 'x-stainless-retry-count': '0' },
        body: JSON.stringify({ model: 'qwen3:4b', temperature: 0, messages: [{ role: 'user', content: 'x' }] }),
      })
      const json = await res.json()
      return [res.status, json.choices[0].message.content]`)
    expect([status, content]).toEqual([200, '[{"title":"A","raw_content":"a"}]'])
    expect(local.requests.map((r) => [r.method, r.headers['origin']])).toEqual([
      ['OPTIONS', 'app://localhost'],
      ['POST', 'app://localhost'],
    ])
  })
})
