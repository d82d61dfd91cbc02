// The model path of the text-to-atoms pipeline from the real window: the pipeline runs
// in the page (origin app://localhost) and talks to a fake local model server on
// localhost:11434, which, like a stock local server, refuses page origins outside its
// default list. The settings and keys go through the page's local storage and the
// host's real credential store.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { type App, launch } from './harness'
import { pageBundle } from './pageBundle'
import { FakeModelServer, openaiTextReply, startFakeServer } from '../fakes/modelServer'
import { NOISE_PROMPT, SEMANTIC_PROMPT, EXTRACTOR_PROMPT } from '../../frontend/parsing/prompts'

type Sent = { model: string; system: string; text: string }

describe('pipeline model path in the real window', () => {
  let app: App
  let local: FakeModelServer

  const sent = (): Sent[] =>
    local.calls.map((c) => {
      const b = c.body as { model: string; messages: { content: string }[] }
      return { model: b.model, system: b.messages[0].content, text: b.messages[1].content }
    })

  /** Stores the settings record as the settings dialog would, then starts fresh stores in the page. */
  const useSettings = (record: Record<string, unknown>) =>
    app.execute(
      `localStorage.setItem('kavri_settings', JSON.stringify(arguments[0])); window.__kavriPipelineTest.reset()`,
      record,
    )

  beforeAll(async () => {
    local = await startFakeServer({ format: 'ollama', port: 11434, host: 'localhost' })
    const script = await pageBundle('tests/e2e/pipelineInPage.ts', 'kavriPipelineTest')
    app = await launch()
    await app.waitFor('[data-started="true"]')
    await app.execute(script)
  })

  afterAll(async () => {
    await app?.close()
    await local?.close()
  })

  beforeEach(() => local.reset())

  it('splits a captured page by the local model (semantic mode)', async () => {
    await useSettings({ parserProvider: 'ollama', parserModel: 'qwen3:4b' })
    local.enqueue(openaiTextReply('<think>sections</think>```json\n[{"title":"Intro","raw_content":"Hello"},{"title":"Rest","raw_content":"World"}]\n```'))
    const atoms = await app.execute<{ title: string; parent_id: string | null; depth: number; raw_content: string }[]>(
      `const errs = []; const orig = console.error; console.error = (...a) => { errs.push(a.join(' ')); orig(...a) }
       try { const r = await window.__kavriPipelineTest.parseTextToAtoms(arguments[0], 'sess-1', 'Page', true, 'semantic'); if (errs.length) throw new Error(errs.join('|')); return r } finally { console.error = orig }`,
      '<article><h1>Hello</h1><p>World &amp; more</p></article>',
    )
    // The root is titled as the page titles itself; its text is the page as plain text.
    expect(atoms.map((a) => [a.title, a.depth, a.raw_content])).toEqual([
      ['Hello', 0, 'Hello World & more'],
      ['Intro', 1, 'Hello'],
      ['Rest', 1, 'World'],
    ])
    expect(sent()).toEqual([{ model: 'qwen3:4b', system: SEMANTIC_PROMPT, text: 'Hello World & more' }])
    const post = local.calls[0]
    expect(post.headers['origin']).toBe('app://localhost')
    expect(post.headers['authorization']).toBe('Bearer ollama')
    expect(local.requests.filter((r) => r.method === 'OPTIONS').length).toBeLessThanOrEqual(1)
    expect(await app.execute('return window.__kavriPipelineTest.usage().sessionParserInput')).toBe(13)
  })

  it('runs the accurate noise pass through the local provider with its parser model', async () => {
    await useSettings({ parserProvider: 'ollama', parserModel: 'mistral:7b', accurateNoise: true })
    local.enqueue(openaiTextReply('## Kept\ncontent'))
    const atoms = await app.execute<{ title: string; raw_content: string }[]>(
      `return await window.__kavriPipelineTest.parseTextToAtoms(arguments[0], 'sess-2', 'Q', false, 'ai')`,
      'Sure!\n\n## Raw\ncontent. Let me know if you have any questions.',
    )
    expect(sent()).toEqual([{ model: 'mistral:7b', system: NOISE_PROMPT, text: '## Raw\ncontent.' }])
    expect(atoms.map((a) => a.title)).toEqual(['Kept', 'Kept'])
    expect(atoms[0].raw_content).toBe('## Kept\ncontent')
  })

  it('retries an unreadable deep reply once, attaches stray parents to the expanded atom and nests an item one level below its parent', async () => {
    await useSettings({ parserProvider: 'ollama', parserModel: 'qwen3:4b' })
    local.enqueue(
      openaiTextReply('Here are the atoms you asked for'),
      openaiTextReply('[{"title":"A","body":"a","parent_id":1},{"title":"B","body":"b","parent_id":0},{"title":"C","body":"c","parent_id":2}]'),
    )
    const atom = {
      id: 'atom-x', title: 'X', body: '', parent_id: null, session_id: 'sess-3', timestamp: 1, noise: false,
      depth: 0, raw_content: '## X\n- a\n- b', children_parsed: false, cluster: false, relevant: false,
    }
    const kids = await app.execute<{ id: string; title: string; parent_id: string; depth: number }[]>(
      `return await window.__kavriPipelineTest.deepParseWithModel(arguments[0], 'sess-3', 'ai')`,
      atom,
    )
    expect(kids.map((k) => [k.title, k.parent_id === 'atom-x' ? 'atom-x' : kids.findIndex((o) => o.id === k.parent_id), k.depth])).toEqual([
      ['A', 'atom-x', 1],
      ['B', 0, 2],
      ['C', 'atom-x', 1],
    ])
    expect(sent().map((s) => s.system)).toEqual([EXTRACTOR_PROMPT, EXTRACTOR_PROMPT])
  })

  it('20 expansions at once all complete against a server answering in 200 ms', async () => {
    await useSettings({ parserProvider: 'ollama', parserModel: 'qwen3:4b' })
    local.latencyMs = 200
    try {
      const result = await app.execute<{ counts: number[] }>(`
        const t = window.__kavriPipelineTest
        const atoms = Array.from({ length: 20 }, (_, i) => ({
          id: 'a' + i, title: 'T' + i, body: '', parent_id: null, session_id: 's', timestamp: 1, noise: false,
          depth: 0, raw_content: 'text ' + i, children_parsed: false, cluster: false, relevant: false }))
        const lists = await Promise.all(atoms.map((a) => t.deepParseWithModel(a, 's', 'ai')))
        return { counts: lists.map((l) => l.length) }`)
      // The default reply "ok" is no JSON: each expansion asks twice, then falls back to one child.
      expect(local.calls).toHaveLength(40)
      expect(result.counts).toEqual(Array(20).fill(1))
      // Side by side, not one after the other: the server had several waiting at once (the web
      // view's own limit on connections per host decides how many). How long they take is
      // measured by the pipeline benchmark.
      expect(local.maxInFlight).toBeGreaterThan(1)
    } finally {
      local.latencyMs = 0
    }
  })

  it('moves a key of the old settings record into the credential store and out of the record', async () => {
    await useSettings({ anthropicKey: 'sk-ant-e2e-old', tokenBudget: 1234 })
    await app.execute('await window.__kavriPipelineTest.settings().loadKeys()')
    expect(await app.invoke('get_secret', { key: 'anthropicKey' })).toBe('sk-ant-e2e-old')
    const record = JSON.parse(await app.execute<string>(`return localStorage.getItem('kavri_settings')`))
    expect(record.tokenBudget).toBe(1234)
    expect(Object.keys(record)).toHaveLength(15)
    expect(JSON.stringify(record)).not.toContain('sk-ant-e2e-old')
    await app.execute(`const s = window.__kavriPipelineTest.settings(); s.anthropicKey = ''; await s.saveKeys()`)
    expect(await app.invoke('get_secret', { key: 'anthropicKey' })).toBeNull()
  })
})
