// @vitest-environment jsdom
// The pipeline through its own interface; its model paths talk to a fake local
// model server (and a fake Anthropic server) on loopback.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { newAtom, type Atom } from '../data/records'
import { anthropicTextReply, errorReply, FakeModelServer, openaiTextReply, startFakeServer } from '../../tests/fakes/modelServer'
import { setEndpoints } from '../providers/clients'
import { useParserOptions } from '../stores/parserOptions'
import { useSettingsStore } from '../stores/settings'
import { useUsageStore } from '../stores/usage'
import {
  atomsFromReply,
  atomsFromSections,
  deepParseWithModel,
  expandHtml,
  expandMarkdown,
  exploreChain,
  parseTextToAtoms,
  reparseWithBetterModel,
} from './pipeline'
import { buildChainPrompt, buildChunkPrompt, EXTRACTOR_PROMPT, NOISE_PROMPT, SEMANTIC_PROMPT, STRUCTURE_PROMPT } from './prompts'

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

let local: FakeModelServer
let anthropic: FakeModelServer

beforeAll(async () => {
  local = await startFakeServer({ format: 'ollama' })
  anthropic = await startFakeServer({ format: 'anthropic' })
  setEndpoints({ ollama: local.baseURL, anthropic: anthropic.baseURL })
})

afterAll(async () => {
  setEndpoints()
  await local.close()
  await anthropic.close()
})

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  local.reset()
  anthropic.reset()
  const s = useSettingsStore()
  s.parserProvider = 'ollama'
  s.parserModel = 'local-parser'
})

afterEach(() => {
  vi.restoreAllMocks()
})

/** What the fake received: the system prompt, the text and the model of each call. */
const sent = (server = local) =>
  server.calls.map((c) => {
    const b = c.body as { model: string; system?: string; messages: { role: string; content: string }[] }
    return b.system !== undefined
      ? { model: b.model, system: b.system, text: b.messages[0].content }
      : { model: b.model, system: b.messages[0].content, text: b.messages[1].content }
  })

const reply = (value: unknown) => openaiTextReply(typeof value === 'string' ? value : JSON.stringify(value))

function atom(fields: Partial<Atom>): Atom {
  return newAtom({ id: 'atom-1', session_id: 's1', title: 'Atom', parent_id: 'root-1', timestamp: 1, depth: 2, ...fields })
}

/** Compact view: [title, index of parent in the list or the parent id, depth]. */
function shape(list: Atom[]) {
  return list.map((a) => {
    const i = list.findIndex((b) => b.id === a.parent_id)
    return [a.title, i >= 0 ? i : a.parent_id, a.depth]
  })
}

describe('parseTextToAtoms', () => {
  it('mode ai: an answer without top headings gives the root and one Intro child', async () => {
    const text = 'A longer first line of the answer\n- point\n### Deep heading'
    const list = await parseTextToAtoms(text, 's1', 'Question?', true, 'ai', useParserOptions())
    expect(shape(list)).toEqual([
      ['A longer first line of the answer', null, 0],
      ['Intro', 0, 1],
    ])
    const [root, child] = list
    expect(root).toMatchObject({ body: '', raw_content: text, children_parsed: true, noise: false, session_id: 's1' })
    expect(root.unstructured).toBeUndefined()
    expect(child).toMatchObject({ body: '', raw_content: text, children_parsed: false })
    for (const a of list) {
      expect(a.id).toMatch(UUID)
      expect(a.x).toBeUndefined()
      expect(a.color).toBeUndefined()
    }
    expect(new Set(list.map((a) => a.id)).size).toBe(list.length)
  })

  it('mode ai: an empty text gives the root alone, unstructured', async () => {
    const list = await parseTextToAtoms('', 's1', 'Fallback title', true, 'ai', useParserOptions())
    expect(list).toHaveLength(1)
    expect(list[0]).toMatchObject({ title: 'Fallback title', unstructured: true, children_parsed: false, depth: 0, parent_id: null })
  })

  it('mode syntactic: plain text gives the root alone, unstructured, with the given title', async () => {
    const list = await parseTextToAtoms('just words: over here, no marks', 's1', 'Page title', true, 'syntactic', useParserOptions())
    expect(list.map((a) => [a.title, a.unstructured])).toEqual([['Page title', true]])
  })

  it.each([
    [false, [['Page', null, 0], ['Lead', 0, 1], ['Part A', 0, 1], ['Sub', 2, 2], ['Part B', 0, 1]]],
    [
      true,
      [['Page', null, 0], ['Lead', 0, 1], ['Part A', 0, 1], ['item one', 2, 2], ['Sub', 2, 2], ['sub text', 4, 3], ['Part B', 0, 1]],
    ],
  ])('mode syntactic, HTML page with syntacticDeep %s', async (deep, expected) => {
    useSettingsStore().syntacticDeep = deep
    const html = '<h2>Lead</h2><h2>Part A</h2><ul><li>item one</li></ul><h3>Sub</h3><p>sub text</p><h2>Part B</h2>'
    const list = await parseTextToAtoms(html, 's1', 'Page', true, 'syntactic', useParserOptions())
    expect(shape(list)).toEqual(expected)
    const partA = list.find((a) => a.title === 'Part A')!
    expect(partA.children_parsed).toBe(true)
    expect(list.find((a) => a.title === 'Part B')!.children_parsed).toBe(false)
  })

  it('mode syntactic: a chat transcript splits into turns', async () => {
    const list = await parseTextToAtoms('User: hi\nAssistant: hello there', 's1', 'Chat', true, 'syntactic', useParserOptions())
    expect(shape(list)).toEqual([
      ['Chat', null, 0],
      ['User: hi', 0, 1],
      ['Assistant: hello there', 0, 1],
    ])
  })

  it('mode semantic: an HTML page becomes plain text and the model finds the sections', async () => {
    local.enqueue(reply([{ title: 'One', raw_content: 'first' }, { title: 2, raw_content: null }, {}]))
    const list = await parseTextToAtoms('<h1>My page</h1><p>Some &amp; text</p>', 's1', 'Fallback', true, 'semantic', useParserOptions())
    expect(list[0].raw_content).toBe('My page Some & text')
    // Titled as the page titles itself, not by its whole text on one line.
    expect(shape(list)).toEqual([
      ['My page', null, 0],
      ['One', 0, 1],
      ['2', 0, 1],
      ['', 0, 1],
    ])
    expect(list.map((a) => a.raw_content).slice(1)).toEqual(['first', '', ''])
    expect(sent()).toEqual([{ model: 'local-parser', system: SEMANTIC_PROMPT, text: 'My page Some & text' }])
  })

  it.each([
    ['an empty list', '[]', false],
    ['a JSON object', '{"title":"x"}', false],
    ['fenced JSON after a reasoning block, empty', '<think>x</think>```json\n[]\n```', false],
    ['not JSON', 'Sure, here are the sections', true],
  ])('mode semantic: %s gives an unstructured root', async (_n, text, logs) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    local.enqueue(reply(text))
    const failures: string[] = []
    const list = await parseTextToAtoms('Some text to split', 's1', 'T', true, 'semantic', { ...useParserOptions(), onFailure: (m) => failures.push(m) })
    expect(list).toHaveLength(1)
    expect(list[0].unstructured).toBe(true)
    expect(error).toHaveBeenCalledTimes(logs ? 1 : 0)
    if (logs) expect(String(error.mock.calls[0][0])).toMatch(/^\[atom-parser\] extractFirstLevelFallback failed — /)
    // A reply that found nothing is no failure; one that cannot be read is, and the caller hears why.
    expect(failures).toHaveLength(logs ? 1 : 0)
  })

  it('mode semantic: a failed call gives an unstructured root, one console error and its reason to the caller', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    local.enqueue(errorReply('ollama', 400, 'model not found'))
    const failures: string[] = []
    const list = await parseTextToAtoms('Some text', 's1', 'T', true, 'semantic', { ...useParserOptions(), onFailure: (m) => failures.push(m) })
    expect(list.map((a) => a.unstructured)).toEqual([true])
    expect(error.mock.calls.map((c) => String(c[0]))).toEqual([expect.stringMatching(/^\[atom-parser\] extractFirstLevelFallback failed — 400/)])
    expect(failures).toEqual([expect.stringMatching(/^400.*model not found/)])
  })

  it('mode manual: no split at all', async () => {
    const list = await parseTextToAtoms('## A\ntext\n## B', 's1', 'T', true, 'manual', useParserOptions())
    expect(list.map((a) => [a.title, a.unstructured])).toEqual([['A', true]])
  })

  it('filters noise with the patterns when noise is not included', async () => {
    const list = await parseTextToAtoms('Sure!\n\n## Answer\nThe body. Let me know if you have any questions.', 's1', 'T', false, 'ai', useParserOptions())
    expect(list[0].raw_content).toBe('## Answer\nThe body.')
    expect(local.requests).toHaveLength(0)
  })

  it('runs the model noise pass with the provider parser model when accurateNoise is on', async () => {
    useSettingsStore().accurateNoise = true
    local.enqueue(reply('  ## Cleaned\nbody  '))
    const list = await parseTextToAtoms('Certo!\n\n## Raw\nbody', 's1', 'T', false, 'ai', useParserOptions())
    expect(sent()).toEqual([{ model: 'local-parser', system: NOISE_PROMPT, text: '## Raw\nbody' }])
    expect(list[0].raw_content).toBe('## Cleaned\nbody')
    expect(list[0].title).toBe('Cleaned')
    expect(useUsageStore().sessionParserInput).toBeGreaterThan(0)
  })

  it('uses the fixed Haiku model for the noise pass with the Anthropic provider', async () => {
    const s = useSettingsStore()
    s.accurateNoise = true
    s.parserProvider = 'claude'
    s.parserModel = 'some-other-claude'
    s.anthropicKey = 'sk-ant-k'
    anthropic.enqueue(anthropicTextReply('clean'))
    await parseTextToAtoms('dirty', 's1', 'T', false, 'manual', useParserOptions())
    expect(sent(anthropic)).toEqual([{ model: 'claude-haiku-4-5-20251001', system: NOISE_PROMPT, text: 'dirty' }])
  })

  it.each([
    ['an empty reply', reply('   '), false],
    ['a failed call', errorReply('ollama', 404, 'no such model'), true],
  ])('keeps the filtered text after %s of the noise pass', async (_n, r, warns) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    useSettingsStore().accurateNoise = true
    local.enqueue(r)
    const list = await parseTextToAtoms('Sure!\n\nkept text', 's1', 'T', false, 'manual', useParserOptions())
    expect(list[0].raw_content).toBe('kept text')
    expect(warn).toHaveBeenCalledTimes(warns ? 1 : 0)
    if (warns) expect(String(warn.mock.calls[0][0])).toMatch(/^\[noise-haiku\] failed, returning original text — 404/)
  })

  it.each([
    ['local (finish_reason "length")', 'ollama'],
    ['Anthropic (stop_reason "max_tokens")', 'claude'],
  ])('keeps the filtered text when the noise reply from %s was cut off at the output limit', async (_n, provider) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const s = useSettingsStore()
    s.accurateNoise = true
    s.parserProvider = provider
    s.anthropicKey = 'sk-ant-k'
    if (provider === 'claude') {
      const r = anthropicTextReply('## Kept\nonly the beginning')
      ;(r.body as Record<string, unknown>).stop_reason = 'max_tokens'
      anthropic.enqueue(r)
    } else {
      const r = openaiTextReply('## Kept\nonly the beginning')
      ;(r.body as { choices: Record<string, unknown>[] }).choices[0].finish_reason = 'length'
      local.enqueue(r)
    }
    const list = await parseTextToAtoms('Sure!\n\n## Kept\nonly the beginning and the long rest', 's1', 'T', false, 'manual', useParserOptions())
    expect(list[0].raw_content).toBe('## Kept\nonly the beginning and the long rest')
    expect(warn.mock.calls.map((c) => String(c[0]))).toEqual([
      "[noise-haiku] failed, returning original text — the reply was cut off at the model's output limit",
    ])
    // The call itself succeeded, so it still counts.
    expect(useUsageStore().sessionParserInput).toBeGreaterThan(0)
  })

  it('warns and keeps the filtered text without an Anthropic key', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const s = useSettingsStore()
    s.accurateNoise = true
    s.parserProvider = 'claude'
    const list = await parseTextToAtoms('Sure!\n\nkept text', 's1', 'T', false, 'manual', useParserOptions())
    expect(list[0].raw_content).toBe('kept text')
    expect(warn.mock.calls.map((c) => String(c[0]))).toEqual([
      '[noise-haiku] failed, returning original text — No Anthropic API key configured. Add it in Settings.',
    ])
    expect(anthropic.requests).toHaveLength(0)
  })

  it('leaves the text unchanged when noise is included, even with accurateNoise on', async () => {
    useSettingsStore().accurateNoise = true
    const text = 'Sure!\n\n## Body\nLet me know if you have any questions.'
    const list = await parseTextToAtoms(text, 's1', 'T', true, 'ai', useParserOptions())
    expect(list[0].raw_content).toBe(text)
    expect(local.requests).toHaveLength(0)
  })
})

describe('reparseWithBetterModel', () => {
  it('gives null at once in manual sessions', async () => {
    expect(await reparseWithBetterModel(atom({ raw_content: 'x' }), 's1', 'manual', useParserOptions())).toBeNull()
    expect(local.requests).toHaveLength(0)
  })

  it.each([
    ['ollama', 'local-parser', 'syntactic', STRUCTURE_PROMPT],
    ['ollama', 'local-parser', 'semantic', SEMANTIC_PROMPT],
  ])('provider %s asks %s with the prompt of mode %s', async (provider, model, mode, prompt) => {
    useSettingsStore().parserProvider = provider
    local.enqueue(reply([{ title: 'A', raw_content: 'a' }, { title: 'B', raw_content: 'b' }]))
    const root = atom({ id: 'r', parent_id: null, depth: 0, raw_content: 'the root text' })
    const list = (await reparseWithBetterModel(root, 's1', mode, useParserOptions()))!
    expect(list.map((a) => [a.title, a.parent_id, a.depth, a.raw_content])).toEqual([
      ['A', 'r', 1, 'a'],
      ['B', 'r', 1, 'b'],
    ])
    expect(sent()).toEqual([{ model, system: prompt, text: 'the root text' }])
  })

  it('asks the stronger Claude model with the Anthropic provider, and gives null on an empty list', async () => {
    const s = useSettingsStore()
    s.parserProvider = 'claude'
    s.anthropicKey = 'sk-ant-k'
    anthropic.enqueue(anthropicTextReply('[]'))
    expect(await reparseWithBetterModel(atom({ raw_content: 'x' }), 's1', 'ai', useParserOptions())).toBeNull()
    expect(sent(anthropic)[0].model).toBe('claude-sonnet-5')
  })
})

describe('expandMarkdown', () => {
  // [what, raw content, [title, raw content, body] of each child]
  it.each<[string, string, [string, string, string][]]>([
    [
      'level-two atom with two level-three headings; the text before them is its "Intro"',
      '## Top\nintro\n### A\ntext a\n### B\ntext b',
      [['Intro', 'intro', ''], ['A', '### A\ntext a', ''], ['B', '### B\ntext b', '']],
    ],
    ['only level-four headings', '## Top\n#### D1\nx\n#### D2\ny', [['D1', '#### D1\nx', ''], ['D2', '#### D2\ny', '']]],
    ['an atom without its own heading starts at level two', 'text\n## Two\n### Three', [['Intro', 'text', ''], ['Two', '## Two\n### Three', '']]],
    ['own level three skips level three', '### Own\n### Same\n#### Four', [['Intro', '### Same', ''], ['Four', '#### Four', '']]],
    ['a long heading is cut to 60 and shown whole in the popup', `## T\n### ${'h'.repeat(70)}`, [['h'.repeat(60), `### ${'h'.repeat(70)}`, 'h'.repeat(70)]]],
    [
      'bullets with labels, and the lines that continue a bullet',
      '- **Label**: the value\n  * **Only label**\n+ plain item\n-no space\n**not a bullet**: x',
      [
        ['Label', 'the value', '**Label**: the value'],
        ['Only label', '**Only label**', ''],
        ['plain item -no space **not a bullet**: x', 'plain item\n-no space\n**not a bullet**: x', ''],
      ],
    ],
    ['a long bullet is cut to 60 and shown whole in the popup', `- ${'b'.repeat(61)}`, [['b'.repeat(60), 'b'.repeat(61), 'b'.repeat(61)]]],
    ['a cut keeps an emoji whole', `- ${'b'.repeat(59)}😀b`, [['b'.repeat(59) + '😀', 'b'.repeat(59) + '😀b', 'b'.repeat(59) + '😀b']]],
    ['a heading of emoji is cut by characters', `## T\n### ${'😀'.repeat(61)}`, [['😀'.repeat(60), `### ${'😀'.repeat(61)}`, '😀'.repeat(61)]]],
    ['headings in a code block are not sections', '## Top\n```sh\n### not\n```\n- step one', [['Code', '```sh\n### not\n```', '### not'], ['step one', 'step one', '']]],
    ['a code block does not hide the sections after it', '## Top\n~~~\n### not\n~~~\n### Real\nx', [['Intro', '~~~\n### not\n~~~', ''], ['Real', '### Real\nx', '']]],
    [
      'paragraphs beside bullets stay, in order',
      '## Setup\n\nInstall the package first.\n\n- **Small.** 130 bytes.\n  No dependencies.\n- Fast.\n\nThen run it.',
      [
        ['Install the package first.', 'Install the package first.', ''],
        ['Small.', '130 bytes.\nNo dependencies.', '**Small.** 130 bytes.\nNo dependencies.'],
        ['Fast.', 'Fast.', ''],
        ['Then run it.', 'Then run it.', ''],
      ],
    ],
    [
      'a loose bullet keeps its second paragraph and the code under it',
      '- Build it:\n\n  ```sh\n  # a comment\n  make\n  ```\n\n  It takes a while.\n- Run it.',
      [
        ['Build it: ```sh # a comment make ``` It takes a while.', 'Build it:\n\n```sh\n# a comment\nmake\n```\n\nIt takes a while.', ''],
        ['Run it.', 'Run it.', ''],
      ],
    ],
    [
      'bullets and headings in fenced and indented code are code',
      '## Config\n\n```yaml\n- name: build\n```\n\n- real bullet\n\nText.\n\n    - indented code\n    # not a heading',
      [
        ['Code', '```yaml\n- name: build\n```', '- name: build'],
        ['real bullet', 'real bullet', ''],
        ['Text.', 'Text.', ''],
        ['Code', '    - indented code\n    # not a heading', '- indented code\n# not a heading'],
      ],
    ],
    [
      'a thematic break is no bullet, and a quote and a table read as text',
      '- one\n\n* * *\n\n> Quoted words.\n\n| Name | Ratio |\n| --- | --- |\n| zstd | 2.8 |',
      [
        ['one', 'one', ''],
        ['Quoted words.', '> Quoted words.', ''],
        ['Name | Ratio', '| Name | Ratio |\n| --- | --- |\n| zstd | 2.8 |', '| Name | Ratio |\n| --- | --- |\n| zstd | 2.8 |'],
      ],
    ],
    [
      'lines that end in a carriage return alone',
      '## Setup\rInstall it first.\r\r- one step\r- two steps',
      [['Install it first.', 'Install it first.', ''], ['one step', 'one step', ''], ['two steps', 'two steps', '']],
    ],
    ['a comment hides the headings and bullets in it', '## Top\n<!--\n### Draft\n- old item\n-->\n### Real\nx', [['Real', '### Real\nx', '']]],
    [
      'a comment ends the paragraph before it and shows nothing',
      '## Notes\n\nWritten for users.\n<!-- not for users -->\n\n- one step',
      [['Written for users.', 'Written for users.', ''], ['one step', 'one step', '']],
    ],
  ])('%s', (_n, raw, expected) => {
    const a = atom({ raw_content: raw, depth: 2 })
    const list = expandMarkdown(a, 's1')
    expect(list.map((c) => [c.title, c.raw_content, c.body])).toEqual(expected)
    for (const c of list) expect([c.parent_id, c.depth]).toEqual(['atom-1', 3])
  })

  it('offers "+" on sections and their "Intro", not on blocks that show their whole text', () => {
    const list = expandMarkdown(atom({ raw_content: '## Top\nintro\n### A\ntext a', depth: 1 }), 's1')
    expect(list.map((c) => c.children_parsed)).toEqual([false, false])
    const blocks = expandMarkdown(atom({ raw_content: 'para\n\n- bullet\n\n```\ncode\n```', depth: 1 }), 's1')
    expect(blocks.map((c) => [c.title, c.children_parsed])).toEqual([
      ['para', true],
      ['bullet', true],
      ['Code', true],
    ])
  })

  // Text kept only in raw_content would be out of reach once the "+" is gone:
  // without sections or bullets it becomes one child that shows it.
  it.each([
    ['a prose section', 'Sec', '## Sec\n\nFirst paragraph.\n\nSecond one.', 'First paragraph.\n\nSecond one.'],
    ['prose without a heading', 'Intro', 'just a paragraph', 'just a paragraph'],
    ['a long bullet cut in its title', 'b'.repeat(60), 'b'.repeat(61), 'b'.repeat(61)],
    ['a section whose only heading-like lines are in code', 'Build', '## Build\n```sh\n# double check vcpkg\n```', '```sh\n# double check vcpkg\n```'],
  ])('%s gives one child holding the text', (_n, title, raw, text) => {
    const list = expandMarkdown(atom({ title, raw_content: raw, depth: 2 }), 's1')
    expect(list.map((c) => [c.title, c.body, c.raw_content, c.parent_id, c.depth, c.children_parsed])).toEqual([
      [title, text, text, 'atom-1', 3, true],
    ])
  })

  it.each([
    ['blanks only', ' \n\t'],
    ['a heading line alone', '## Sec\n  '],
  ])('%s gives nothing', (_n, raw) => {
    expect(expandMarkdown(atom({ raw_content: raw }), 's1')).toEqual([])
  })
})

describe('expandHtml', () => {
  it('splits HTML at its headings and always takes the blocks', () => {
    useSettingsStore().syntacticDeep = false
    const a = atom({ raw_content: '<h2>Sec</h2><ul><li>item one</li><li>item two</li></ul>', depth: 1 })
    expect(shape(expandHtml(a, 's1'))).toEqual([
      ['Sec', 'atom-1', 2],
      ['item one', 0, 3],
      ['item two', 0, 3],
    ])
  })

  it('splits Markdown at its top headings', () => {
    const list = expandHtml(atom({ raw_content: '# A\nx\n# B\ny', depth: 0 }), 's1')
    expect(list.map((c) => [c.title, c.depth])).toEqual([
      ['A', 1],
      ['B', 1],
    ])
  })

  // The one child that shows the text offers nothing more to split, so "+" cannot repeat it.
  it.each([
    ['plain text', 'Same', 'just words', 'just words'],
    ['a chat transcript', 'Same', 'User: hi', 'User: hi'],
    ['plain text keeps its lines', 'Same', 'first line\nsecond line', 'first line\nsecond line'],
    ['markup without a heading shows as the page does', 'Same', '<div>Some <b>bold</b> words</div><style>p {}</style>', 'Some bold words'],
    ['a Markdown section that splits into itself shows its text without its heading', 'Install', '## Install\n\nRun the installer and reboot.', 'Run the installer and reboot.'],
    // Code kept whole as the title of an earlier map's block: its comment lines are no headings.
    [
      'a block of an earlier map, titled by its whole text',
      'cflags = -Wall\n# If left unspecified, builds get the outer $cflags.\nbuild foo.o: cc foo.c',
      'cflags = -Wall\n# If left unspecified, builds get the outer $cflags.\nbuild foo.o: cc foo.c',
      'cflags = -Wall\n# If left unspecified, builds get the outer $cflags.\nbuild foo.o: cc foo.c',
    ],
  ])('gives one child holding the text for %s', (_n, title, raw, body) => {
    const list = expandHtml(atom({ title, raw_content: raw, depth: 1 }), 's1')
    expect(list.map((c) => [c.title, c.body, c.raw_content, c.parent_id, c.depth, c.children_parsed])).toEqual([[title, body, raw, 'atom-1', 2, true]])
  })

  it.each([
    ['tags without words', '<div> </div>'],
    ['the head of a page', '<!DOCTYPE html><html><head><title>T</title><style>p { color: red }</style></head><body><div>'],
    ['a heading alone', '<h2>Only a heading</h2>'],
    ['a Markdown heading alone', '# Guide'],
  ])('gives nothing for %s', (_n, raw) => {
    expect(expandHtml(atom({ raw_content: raw, depth: 1 }), 's1')).toEqual([])
  })

  it('reads definition lists, tables and code of a section, none of them offering "+"', () => {
    const raw = '<h2>Options</h2><dl><dt>--tool=&lt;name&gt;</dt><dd>Run the named tool.</dd></dl><table><tr><td>F_OK</td><td>visible</td></tr></table><pre>make all</pre>'
    const list = expandHtml(atom({ title: 'Options', raw_content: raw, depth: 1 }), 's1')
    expect(list.map((c) => [c.title, c.body, c.children_parsed])).toEqual([
      ['Options', '', true],
      ['--tool=<name>', 'Run the named tool.', true],
      ['F_OK | visible', '', true],
      ['Code', 'make all', true],
    ])
  })
})

describe('atomsFromSections and atomsFromReply', () => {
  it('depths follow parent indices and a parent is marked as having children', () => {
    const list = atomsFromSections(
      [
        { title: 'a', raw_content: 'A', parent_index: null },
        { title: 'b', raw_content: 'B', parent_index: 0 },
        { title: 'c', raw_content: 'C', parent_index: 1 },
        { title: 'd', raw_content: 'D' },
      ],
      's1',
      'P',
      4,
    )
    expect(list.map((a) => [a.title, a.depth, a.children_parsed])).toEqual([
      ['a', 4, true],
      ['b', 5, true],
      ['c', 6, false],
      ['d', 4, false],
    ])
    expect(list[2].parent_id).toBe(list[1].id)
    expect(list[3].parent_id).toBe('P')
  })

  it('a reply item may only hang under an earlier item; anything else goes under the expanded atom', () => {
    const items = [0, 5, -1, 1.5, 0, 6, 4, 0].map((p, i) => ({ title: `t${i}`, body: `b${i}`, parent_id: i === 0 ? null : p, noise: i === 1 }))
    items[6].parent_id = 6 // itself
    items[7].parent_id = 7 // itself again
    items[5].parent_id = 6 // forward
    const list = atomsFromReply(items, 's1', 3, 'X')
    const parents = list.map((a) => {
      const i = list.findIndex((b) => b.id === a.parent_id)
      return i >= 0 ? i : a.parent_id
    })
    expect(parents).toEqual(['X', 'X', 'X', 'X', 0, 'X', 'X', 'X'])
    // Item 4 hangs under item 0: one level deeper.
    expect(list.map((a) => a.depth)).toEqual([3, 3, 3, 3, 4, 3, 3, 3])
    expect(list.every((a) => a.raw_content === a.body && !a.children_parsed)).toBe(true)
    expect(list.map((a) => a.noise)).toEqual([false, true, false, false, false, false, false, false])
  })
})

describe('deepParseWithModel', () => {
  const raw = '## Sec\n- one\n- two'
  const items = [
    { title: 'Sec', body: 'intro', parent_id: null, noise: false },
    { title: 'one', body: 'one', parent_id: 0 },
    { title: 'two', parent_id: 0, noise: true },
    { title: 'loop', body: 'l', parent_id: 3 },
    { title: 'far', body: 'f', parent_id: 99 },
  ]

  it('turns the reply into atoms one level below the atom, a nested item one level below its reply parent', async () => {
    local.enqueue(reply('<think>plan</think>```json\n' + JSON.stringify(items) + '\n```'))
    const list = await deepParseWithModel(atom({ raw_content: raw, depth: 1 }), 's1', 'ai', useParserOptions())
    expect(shape(list)).toEqual([
      ['Sec', 'atom-1', 2],
      ['one', 0, 3],
      ['two', 0, 3],
      ['loop', 'atom-1', 2],
      ['far', 'atom-1', 2],
    ])
    expect(list.map((a) => [a.body, a.noise])).toEqual([
      ['intro', false],
      ['one', false],
      ['', true],
      ['l', false],
      ['f', false],
    ])
    expect(sent()).toEqual([{ model: 'local-parser', system: EXTRACTOR_PROMPT, text: raw }])
  })

  it('uses the chunk prompt with the context in semantic sessions', async () => {
    local.enqueue(reply([]))
    const ctx = { parentTitle: 'P', parentBody: 'PB', ancestorTitles: ['R'] }
    expect(await deepParseWithModel(atom({ title: 'Chunk', raw_content: 'x' }), 's1', 'semantic', useParserOptions(), ctx)).toEqual([])
    expect(sent()[0].system).toBe(buildChunkPrompt('Chunk', ctx))
  })

  it.each([
    ['not JSON, then a list', ['nope', JSON.stringify([{ title: 'ok' }])], ['ok']],
    ['an object, then a list', ['{"title":"x"}', '[{"title":"second"}]'], ['second']],
    ['unreadable twice', ['nope', '{"a":1}'], ['Raw content']],
  ])('%s', async (_n, replies, titles) => {
    local.enqueue(...replies.map((r) => reply(r)))
    const a = atom({ raw_content: 'raw text', depth: 0 })
    const list = await deepParseWithModel(a, 's1', 'manual', useParserOptions())
    expect(list.map((c) => c.title)).toEqual(titles)
    expect(local.calls).toHaveLength(2)
    if (titles[0] === 'Raw content') {
      expect(list[0]).toMatchObject({ body: 'raw text', raw_content: 'raw text', parent_id: 'atom-1', depth: 1, children_parsed: false })
    }
  })

  // A call that fails is no reply without structure: the caller hears of it.
  it.each([
    ['the first call fails', [errorReply('ollama', 400, 'model not found')], 1],
    ['the call after an unreadable reply fails', [reply('nope'), errorReply('ollama', 400, 'model not found')], 2],
  ])('raises the provider error when %s', async (_n, replies, calls) => {
    local.enqueue(...replies)
    await expect(deepParseWithModel(atom({ raw_content: 'r' }), 's1', 'ai', useParserOptions())).rejects.toThrow('model not found')
    expect(local.calls).toHaveLength(calls)
  })

  it('raises the missing key of the chosen provider without calling anything', async () => {
    useSettingsStore().parserProvider = 'claude'
    await expect(deepParseWithModel(atom({ raw_content: 'r' }), 's1', 'semantic', useParserOptions())).rejects.toThrow(
      'No Anthropic API key configured. Add it in Settings.',
    )
    expect(anthropic.calls).toHaveLength(0)
  })
})

describe('exploreChain', () => {
  const chain = [
    { title: 'Root', text: 'root body' },
    { title: 'Parent', text: 'Parent' },
  ]

  it('asks with the chain prompt and reads the reply', async () => {
    local.enqueue(reply([{ title: 'c1', body: 'b1', parent_id: null, noise: false }]))
    const a = atom({ title: 'Node', raw_content: '<p>node &amp; text</p>', depth: 2 })
    const list = await exploreChain(a, chain, 's1', useParserOptions())
    expect(list.map((c) => [c.title, c.body, c.parent_id, c.depth])).toEqual([['c1', 'b1', 'atom-1', 3]])
    const system = sent()[0].system
    expect(system).toBe(buildChainPrompt(chain, { title: 'Node', text: 'node & text' }))
    expect(system).toContain('[0] Root: root body\n[1] Parent\n[2] Node: node & text\n')
    expect(system).toContain('Decompose node [2] into child atoms.')
    expect(sent()[0].text).toBe('<p>node &amp; text</p>')
  })

  it.each([
    ['a failed call, then a list', [errorReply('ollama', 400, 'x'), reply([{ title: 'ok' }])], ['ok']],
    ['a failed call, then an unreadable reply', [errorReply('ollama', 400, 'x'), reply('not json')], ['Node']],
    ['two unreadable replies', [reply('not json'), reply('{}')], ['Node']],
  ])('%s', async (_n, replies, titles) => {
    local.enqueue(...replies)
    const list = await exploreChain(atom({ title: 'Node', raw_content: '<b></b>' }), chain, 's1', useParserOptions())
    expect(list.map((c) => c.title)).toEqual(titles)
    expect(local.calls).toHaveLength(2)
    if (titles[0] === 'Node') expect(list[0]).toMatchObject({ body: 'Node', raw_content: '<b></b>', parent_id: 'atom-1', depth: 3 })
  })

  it.each([
    ['two failed calls', [errorReply('ollama', 400, 'x'), errorReply('ollama', 400, 'server down')]],
    ['an unreadable reply, then a failed call', [reply('not json'), errorReply('ollama', 400, 'server down')]],
  ])('raises the last provider error after %s', async (_n, replies) => {
    local.enqueue(...replies)
    await expect(exploreChain(atom({ title: 'Node', raw_content: 'n' }), chain, 's1', useParserOptions())).rejects.toThrow('server down')
    expect(local.calls).toHaveLength(2)
  })
})
