// @vitest-environment jsdom
// The expansions of the atoms store against the real database layer (sql.js);
// model calls go to a fake local model server on loopback.
import { describe, expect, it, vi } from 'vitest'
import { holdDatabase, makeSession } from '../data/testing/fixtures'
import { errorReply, openaiTextReply } from '../../tests/fakes/modelServer'
import { restack } from '../map/restack'
import { useLocalModelServer } from '../providers/testing/localModel'
import { useHistoryStore } from './history'
import { useSessionsStore } from './sessions'
import { useSettingsStore } from './settings'
import { mapOf, pos, row, rows, settled, steps, useAtomsMap, type AtomRow } from './testing/atomsMap'
import { WAIT_FOR } from '../components/testing/waits'

const fresh = useAtomsMap()
const local = useLocalModelServer()

describe('expansions', () => {
  const reply = (items: unknown) => openaiTextReply(JSON.stringify(items))
  const parent: AtomRow[] = [
    ['r', null, 0, 0, { raw_content: 'root text' }],
    ['e', 'r', 500, 300, { raw_content: '## E\n### One\nfirst\n### Two\nsecond', title: 'E', body: 'e body' }],
  ]

  it('by Markdown: new children under the atom, stored, marked parsed, one undo step, then the restack is due', async () => {
    const s = await mapOf(parent)
    await s.expandAtomMarkdown('e')
    const kids = s.atoms.filter((a) => a.parent_id === 'e')
    expect(kids.map((k) => [k.title, k.depth, pos(k.id)])).toEqual([
      ['One', 2, { x: 500, y: 430 }],
      ['Two', 2, { x: 500, y: 480 }],
    ])
    expect(rows("parent_id = 'e'").map((r) => r.title).sort()).toEqual(['One', 'Two'])
    expect(row('e')).toMatchObject({ children_parsed: 1 })
    expect(s.lastDeepParseParentId).toBe('e')
    expect(steps()).toBe(2)
    await s.expandAtomMarkdown('e')
    expect(s.atoms.filter((a) => a.parent_id === 'e')).toHaveLength(2)
    s.clearLastDeepParseParentId()
    expect(s.lastDeepParseParentId).toBeNull()
  })

  it('by Markdown: a long bullet becomes readable in one child that is kept, stored and parsed', async () => {
    const text = 'A bullet that runs well past the sixty characters a title may hold, and on.'
    const s = await mapOf([['b', null, 0, 0, { title: text.slice(0, 60), raw_content: text }]])
    await s.expandAtomMarkdown('b')
    const kids = s.atoms.filter((a) => a.parent_id === 'b')
    expect(kids.map((k) => [k.title, k.body, k.raw_content, k.children_parsed])).toEqual([[text.slice(0, 60), text, text, true]])
    expect(rows("parent_id = 'b'")).toEqual([expect.objectContaining({ title: text.slice(0, 60), children_parsed: 1 })])
    expect(row('b')).toMatchObject({ children_parsed: 1 })
    expect(steps()).toBe(2)
  })

  it('the restack after an expansion spaces the new children by their heights, in the expansion\'s undo step', async () => {
    const s = await mapOf([...parent, ['later', 'r', 0, 460]])
    await s.expandAtomMarkdown('e')
    const [one, two] = s.atoms.filter((a) => a.parent_id === 'e')
    // What the canvas does once the new cards are drawn.
    const restackDue = (heightOf: (id: string) => number | undefined) => {
      const id = s.lastDeepParseParentId
      if (id === null) return
      const moves = restack(id, { atoms: s.atoms, positions: s.positions, clustered: s.clusterAtomIds, heightOf })
      if (moves.length > 0) s.restackExpansion(id, moves)
      s.clearLastDeepParseParentId()
    }
    restackDue((id) => (id === one.id ? 200 : undefined))
    await settled()
    expect([pos(one.id), pos(two.id)]).toEqual([{ x: 500, y: 430 }, { x: 500, y: 645 }])
    // The column ends at 645 + 40 + 15 = 700: the later sibling at 460 moves down 240.
    expect(pos('later')).toEqual({ x: 0, y: 700 })
    expect(row(two.id)).toMatchObject({ y: 645 })
    expect(s.lastDeepParseParentId).toBeNull()
    expect(steps()).toBe(2)
    restackDue(() => 10)
    expect(steps()).toBe(2)
    // One undo takes the expansion back whole: no new children, the sibling back in place.
    await s.applySnapshot(useHistoryStore().travel(-1)!)
    await settled()
    expect(s.atoms.map((a) => a.id)).toEqual(['r', 'e', 'later'])
    expect(pos('later')).toEqual({ x: 0, y: 460 })
    expect(rows().map((r) => [r.id, r.y, r.children_parsed])).toEqual([['e', 300, 0], ['later', 460, 0], ['r', 0, 0]])
    // One redo brings it back as laid out.
    await s.applySnapshot(useHistoryStore().travel(1)!)
    await settled()
    expect([pos(two.id), pos('later')]).toEqual([{ x: 500, y: 645 }, { x: 0, y: 700 }])
  })

  it('a restack after another step was recorded is a step of its own', async () => {
    const s = await mapOf(parent)
    await s.expandAtomMarkdown('e')
    const [one] = s.atoms.filter((a) => a.parent_id === 'e')
    s.setPositionsBatch([{ id: 'r', x: 40, y: 0 }])
    s.restackExpansion('e', [{ id: one.id, x: 500, y: 440 }])
    s.clearLastDeepParseParentId()
    expect(steps()).toBe(4)
    await s.applySnapshot(useHistoryStore().travel(-1)!)
    expect([pos(one.id), pos('r')]).toEqual([{ x: 500, y: 430 }, { x: 40, y: 0 }])
  })

  it('by model: sends the parent context and adds the items; a second start while running does nothing', async () => {
    const s = await mapOf([
      ['g', null, 0, 0, { title: 'G' }],
      ['p', 'g', 0, 130, { title: 'P', body: 'p body' }],
      ['e', 'p', 500, 300, { raw_content: 'some text to split', title: 'E' }],
    ])
    useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: 'semantic' })])
    local.enqueue(reply([{ title: 'X', body: 'x', parent_id: null, noise: false }, { title: 'Y', body: 'y', parent_id: 0, noise: false }]))
    await Promise.all([s.deepParseAtom('e'), s.exploreSemantic('e')])
    expect(local.calls).toHaveLength(1)
    const system = JSON.stringify(local.calls[0].body)
    expect(system).toContain('p body')
    expect(s.atoms.filter((a) => a.parent_id === 'e').map((a) => a.title)).toEqual(['X'])
    expect(s.deepParsingIds.size).toBe(0)
    expect(steps()).toBe(2)
  })

  it('by model: an item nested under another item of the reply is one level deeper, in memory and stored', async () => {
    const s = await mapOf([['r', null, 0, 0], ['e', 'r', 500, 300, { raw_content: 'some text to split', title: 'E' }]])
    useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: 'semantic' })])
    local.enqueue(
      reply([
        { title: 'X', body: 'x', parent_id: null, noise: false },
        { title: 'Y', body: 'y', parent_id: 0, noise: false },
        { title: 'Z', body: 'z', parent_id: 1, noise: false },
      ]),
    )
    await s.deepParseAtom('e')
    await settled()
    const depths = (list: readonly Record<string, unknown>[]) =>
      list.filter((a) => ['X', 'Y', 'Z'].includes(a.title as string)).map((a) => [a.title, a.depth])
    expect(depths(s.atoms as unknown as Record<string, unknown>[])).toEqual([['X', 2], ['Y', 3], ['Z', 4]])
    expect(depths(rows()).sort()).toEqual([['X', 2], ['Y', 3], ['Z', 4]])
  })

  it('by model: a single item repeating the atom adds nothing but still marks it parsed with an undo step', async () => {
    const s = await mapOf([['e', null, 0, 0, { raw_content: '  same\n text ' }]])
    local.enqueue(reply([{ title: 'Same', body: 'same text', parent_id: null, noise: false }]))
    await s.deepParseAtom('e')
    expect(s.atoms).toHaveLength(1)
    expect(row('e')).toMatchObject({ children_parsed: 1 })
    expect(s.lastDeepParseParentId).toBeNull()
    expect(steps()).toBe(2)
  })

  it('by page hierarchy: a first atom that repeats the atom is dropped, its blocks hang under the atom', async () => {
    const raw = '<h2>E</h2><p>A paragraph that runs on well past the sixty characters of a title.</p>'
    const s = await mapOf([['e', null, 0, 0, { raw_content: raw }]])
    await s.expandAtomHtml('e')
    const kids = s.atoms.filter((a) => a.parent_id === 'e')
    expect(kids.map((k) => [k.title, k.body, k.depth, k.children_parsed])).toEqual([
      [
        'A paragraph that runs on well past the sixty characters of a title.',
        'A paragraph that runs on well past the sixty characters of a title.',
        1,
        true,
      ],
    ])
    expect(rows("parent_id = 'e'")).toHaveLength(1)
  })

  // A split that finds nothing but the atom gives the child that shows its text; it is kept.
  it.each([
    ['plain words', 'Words', 'plain words without any structure', 'plain words without any structure'],
    ['a Markdown section', 'Install', '## Install\n\nRun the installer and reboot.', 'Run the installer and reboot.'],
  ])('by page hierarchy: %s gives one child that shows the text, stored and parsed', async (_n, title, raw, body) => {
    const s = await mapOf([['e', null, 0, 0, { title, raw_content: raw }]])
    await s.expandAtomHtml('e')
    const kids = s.atoms.filter((a) => a.parent_id === 'e')
    expect(kids.map((k) => [k.title, k.body, k.children_parsed])).toEqual([[title, body, true]])
    expect(rows("parent_id = 'e'")).toEqual([expect.objectContaining({ title, children_parsed: 1 })])
    expect(row('e')).toMatchObject({ children_parsed: 1 })
    expect(steps()).toBe(2)
  })

  it('along the chain: can be repeated, flashes the chain, and sends the ancestors', async () => {
    const s = await mapOf([
      ['r', null, 0, 0, { title: 'Root', body: '' }],
      ['e', 'r', 0, 130, { title: 'E', raw_content: 'node text', children_parsed: true }],
    ])
    local.enqueue(reply([{ title: 'A', body: 'a', parent_id: null, noise: false }]))
    local.enqueue(reply([{ title: 'B', body: 'b', parent_id: null, noise: false }]))
    await s.exploreSyntactic('e')
    await s.exploreSyntactic('e')
    expect(s.atoms.filter((a) => a.parent_id === 'e').map((a) => a.title)).toEqual(['A', 'B'])
    expect(s.lightningTarget?.atomId).toBe('e')
    expect(JSON.stringify(local.calls[0].body)).toContain('[0] Root')
    expect(steps()).toBe(3)
  })

  // A model that cannot be asked leaves the atom expandable and says why, as a failed question does.
  it.each<[string, 'deepParseAtom' | 'exploreSyntactic', string, () => void]>([
    ['DeepSearch without a key', 'deepParseAtom', 'No Anthropic API key configured. Add it in Settings.', () => {
      useSettingsStore().parserProvider = 'claude'
    }],
    ['"+" with the server answering an error', 'deepParseAtom', '404 model local-parser not found', () => {
      local.enqueue(errorReply('ollama', 404, 'model local-parser not found'))
    }],
    ['DeepSearch along the chain, failing twice', 'exploreSyntactic', '400 bad request', () => {
      local.enqueue(errorReply('ollama', 400, 'bad request'), errorReply('ollama', 400, 'bad request'))
    }],
  ])('%s: nothing is marked, an error atom shows the reason', async (_n, op, message, arrange) => {
    const s = await mapOf([['r', null, 0, 0, { raw_content: 'root text' }], ['e', 'r', 0, 130, { raw_content: 'some text' }]])
    useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: op === 'exploreSyntactic' ? 'syntactic' : 'semantic' })])
    arrange()
    await s[op]('e')
    expect(s.atoms.find((a) => a.id === 'e')!.children_parsed).toBe(false)
    expect(row('e')).toMatchObject({ children_parsed: 0 })
    const errors = s.atoms.filter((a) => a.error)
    expect(errors.map((a) => [a.title, a.body, a.session_id, a.parent_id])).toEqual([['Error', message, 's1', null]])
    expect(s.revealAtomId).toBe(errors[0].id)
    expect(s.atoms.filter((a) => a.parent_id === 'e')).toEqual([])
    expect(rows()).toHaveLength(2)
    expect(s.deepParsingIds.size).toBe(0)
    expect(steps()).toBe(1)
  })

  it('a failed write stops the expansion without an undo step and clears the running mark', async () => {
    const s = await mapOf(parent)
    fresh.conn.failWhen = (st) => st.query.startsWith('INSERT OR REPLACE INTO atoms')
    await expect(s.expandAtomMarkdown('e')).rejects.toThrow('injected failure')
    expect(s.deepParsingIds.size).toBe(0)
    expect(s.atoms.find((a) => a.id === 'e')!.children_parsed).toBe(true)
    expect(steps()).toBe(1)
  })

  // Ctrl+Z while the new atoms are being written: the map goes back to the step
  // before, without them, and the database ends as the map shows it.
  it.each<[string, 'deepParseAtom' | 'retryUnstructured', AtomRow]>([
    ['an expansion by the model', 'deepParseAtom', ['e', 'r', 0, 130, { raw_content: 'some text to split' }]],
    ['the better-model retry', 'retryUnstructured', ['e', 'r', 0, 130, { raw_content: 'some text', body: 'b', unstructured: true }]],
  ])('%s: an undo that lands while its atoms are written leaves the atom expandable, stored so', async (_n, op, expanded) => {
    const s = await mapOf([['r', null, 0, 0], expanded])
    useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: 'semantic' })])
    s.setPositionsBatch([{ id: 'r', x: 40, y: 0 }])
    local.enqueue(reply([{ title: 'X', body: 'x', raw_content: 'x', parent_id: null, noise: false }]))
    const release = holdDatabase()
    const expanding = s[op]('e')
    await vi.waitFor(() => expect(s.atoms.some((a) => a.parent_id === 'e')).toBe(true), WAIT_FOR)
    const undoing = s.applySnapshot(useHistoryStore().travel(-1)!)
    release()
    await Promise.all([expanding, undoing])
    await settled()
    expect(s.atoms.map((a) => [a.id, a.children_parsed])).toEqual([['r', false], ['e', false]])
    expect(rows().map((r) => [r.id, r.children_parsed, r.x])).toEqual([['e', 0, 0], ['r', 0, 0]])
    // The step undone can be redone: the expansion recorded none over it.
    expect(useHistoryStore().canRedo).toBe(true)
    expect(s.lastDeepParseParentId).toBeNull()
  })

  it('a failed parsed mark: the map is written whole after it, so the database holds the new atoms and the mark', async () => {
    const s = await mapOf(parent)
    fresh.conn.failNext((st) => st.query.startsWith('UPDATE atoms SET children_parsed'))
    await expect(s.expandAtomMarkdown('e')).rejects.toThrow('injected failure')
    await settled()
    expect(rows("parent_id = 'e'").map((r) => r.title).sort()).toEqual(['One', 'Two'])
    expect(s.atoms.filter((a) => a.parent_id === 'e')).toHaveLength(2)
    expect(row('e')).toMatchObject({ children_parsed: 1 })
    expect(steps()).toBe(1)
  })

  it('a retry that finds no structure shows it as the atom\'s failure; its text is never stored over, by undo, redo or a rewrite', async () => {
    const s = await mapOf([['r', null, 0, 0, { raw_content: 'text', unstructured: true, body: 'the user text' }], ['b', null, 400, 0]])
    useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: 'manual' })])
    await s.retryUnstructured('r')
    expect(s.atoms[0]).toMatchObject({ body: 'the user text', unstructured: true })
    expect(s.retryFailedIds.has('r')).toBe(true)
    expect(s.retryingIds.size).toBe(0)
    expect(steps()).toBe(1)
    // A move, its undo and redo, and a failed write that makes the whole map written again.
    s.setPositionsBatch([{ id: 'b', x: 5, y: 5 }])
    await s.applySnapshot(useHistoryStore().travel(-1)!)
    await s.applySnapshot(useHistoryStore().travel(1)!)
    fresh.conn.failNext((st) => st.query.startsWith('UPDATE atoms SET x'))
    s.setPositionsBatch([{ id: 'b', x: 9, y: 9 }])
    await settled()
    expect(row('b')).toMatchObject({ x: 9, y: 9 })
    expect(fresh.conn.rows("SELECT body FROM atoms WHERE id = 'r'")).toEqual([{ body: 'the user text' }])
    expect(s.atoms.find((a) => a.id === 'r')!.body).toBe('the user text')
    // Trying again or keeping it as it is ends the failure.
    s.dismissUnstructured('r')
    expect(s.retryFailedIds.has('r')).toBe(false)
    expect(s.atoms[0].unstructured).toBeUndefined()
    expect(s.atoms[0].body).toBe('the user text')
  })

  it('a retry whose model call fails says why on the card; one that finds nothing says nothing more; the next retry starts clean', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const s = await mapOf([['r', null, 0, 0, { raw_content: 'text', unstructured: true, body: 'b' }]])
    useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: 'semantic' })])
    local.enqueue(errorReply('ollama', 400, 'bad request'))
    await s.retryUnstructured('r')
    expect(s.retryFailedIds.has('r')).toBe(true)
    expect(s.parseFailures.get('r')).toMatch(/^400.*bad request/)
    local.enqueue(reply([]))
    await s.retryUnstructured('r')
    expect(s.retryFailedIds.has('r')).toBe(true)
    expect(s.parseFailures.has('r')).toBe(false)
  })

  // The text of an unstructured root is the user's: keeping the root as it is,
  // or a retry that finds its parts, leaves it on screen as it is stored.
  it.each([
    ['kept as it is', false],
    ['split by the retry', true],
  ])('an unstructured root %s keeps its text, on screen and stored, through undo and redo', async (_name, retried) => {
    const s = await mapOf([['r', null, 0, 0, { raw_content: 'text', unstructured: true, body: 'the user text' }]])
    useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: 'semantic' })])
    if (retried) {
      local.enqueue(reply([{ title: 'A', raw_content: 'a' }]))
      await s.retryUnstructured('r')
      expect(s.atoms.filter((a) => a.parent_id === 'r')).toHaveLength(1)
    } else s.dismissUnstructured('r')
    s.setPositionsBatch([{ id: 'r', x: 40, y: 0 }])
    await settled()
    const body = () => fresh.conn.rows("SELECT body FROM atoms WHERE id = 'r'")[0].body
    expect([s.atoms[0].unstructured, s.atoms[0].body, body()]).toEqual([undefined, 'the user text', 'the user text'])
    await s.applySnapshot(useHistoryStore().travel(-1)!)
    await s.applySnapshot(useHistoryStore().travel(1)!)
    await settled()
    expect([s.atoms[0].body, body()]).toEqual(['the user text', 'the user text'])
  })

  it('the retry of an unstructured root adds what the stronger model found', async () => {
    const s = await mapOf([['r', null, 0, 0, { raw_content: 'text', unstructured: true, body: 'b' }]])
    useSessionsStore().replaceSessions([makeSession({ id: 's1', parserMode: 'semantic' })])
    local.enqueue(reply([{ title: 'A', raw_content: 'a' }, { title: 'B', raw_content: 'b' }]))
    await s.retryUnstructured('r')
    expect(s.atoms[0]).toMatchObject({ body: 'b', children_parsed: true })
    expect(s.atoms[0].unstructured).toBeUndefined()
    expect(rows("parent_id = 'r'").map((r) => r.title)).toEqual(expect.arrayContaining(['A', 'B']))
    expect(s.lastDeepParseParentId).toBeNull()
    expect(steps()).toBe(2)
  })
})
