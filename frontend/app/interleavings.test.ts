// @vitest-environment jsdom
// Random interleavings of what a user does, through the real stores and app
// flows on an in-process SQLite (sql.js): questions and page imports answered
// by a fake model, pastes, sessions made, deleted and imported from a file,
// edits, moves and group moves, the inserts, both deletes (of linked atoms
// too, undone at once), colours and their propagation, fan and relevance
// marks, Skia links and their notes, expansions, the better-model retry and
// its dismissal, the analysis dialog's keep, undo and redo, session switches,
// and now and then a SQL write that fails: before it runs, after it ran, or
// ending its transaction. Nothing is awaited between the actions; the event
// loop runs a random while between them.
//
// What the database must hold is worked out here from what the screen shows
// (the stores' records and places), column by column, never through the
// product's writers. After everything has settled (a failed write waiting for
// its next try is tried at once, as when the window closes):
// - every session, atom and link on screen is stored as shown; a stored atom
//   or link the screen showed once and no longer shows is a fault, and so is
//   one of a deleted session; what was stored for a session while it was off
//   screen is stored whole (an answer's atoms, a page's);
// - only the failures injected here reject and reach the console;
// - a session opened again shows what it showed when it was left;
// - an undo of a deletion puts back the atoms, places and links it took;
// - after a sequence without failures, undoing to the start of the history
//   gives the start, and redoing gives the end again, on screen and stored.
// Each block of seeds must see every kind of action take effect.
//
// Each sequence comes from a seed. A failure names its seed and the actions
// taken; INTERLEAVING_SEED=<n> runs that one sequence alone.
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { watch } from 'vue'
import type { HostChannel } from '../api/core'
import type { ExtractPayload } from '../api/extract'
import type { Atom, Session, SkiaLink } from '../data/records'
import { ATOM_COLUMNS, LINK_COLUMNS, SESSION_COLUMNS, atomRow, byId, insertRow, linkRow, same, sessionRow, sorted, type Row } from './testing/screenRows'
import { runSchema } from '../data/schema'
import { serialiseSessionFile } from '../data/sessionFile'
import * as db from '../data/db'
import { useFreshDb } from '../data/testing/fixtures'
import { InjectedFailure, SqlJsConnection, type FailureKind, type SentStatement } from '../data/testing/sqlJsConnection'
import { errorReply, openaiTextReply, type RecordedRequest, type ScriptedReply } from '../../tests/fakes/modelServer'
import { ANALYZE_PROMPT, CHAT_PROMPT } from '../parsing/chatPrompts'
import { parseTextToAtoms } from '../parsing/pipeline'
import { SEMANTIC_PROMPT, STRUCTURE_PROMPT } from '../parsing/prompts'
import { useLocalModelServer } from '../providers/testing/localModel'
import { useAtomsStore } from '../stores/atoms'
import { useClipboardStore } from '../stores/clipboard'
import { useHistoryStore } from '../stores/history'
import { useParserOptions } from '../stores/parserOptions'
import { useSessionsStore } from '../stores/sessions'
import { useSettingsStore } from '../stores/settings'
import { useSkiaStore } from '../stores/skia'
import { retryWaitingWritesNow } from '../stores/storedWrites'
import { askQuestion } from './askQuestion'
import { importPage } from './pageImport'
import { pasteAtCentre, pasteUnder } from './paste'
import { askAboutSession } from './sessionRequests'
import { newSession, redo, undo } from './sessionActions'
import { importSession } from './sessionFileIo'
import { deleteSessionEverywhere, openSession } from './sessionPanel'

const SEQUENCES = 300
const ACTIONS = 30
const BLOCK = 50
const START_SESSIONS = ['s1', 's2']
/** Notes under each start session's second child: with them a write of two sessions' atoms takes more than one statement. */
const NOTES = 18
/** Sections of the captured page: its import writes more than one statement's worth of atoms. */
const PAGE_SECTIONS = 45
const FILE_ATOMS = 44
const REFUSAL = 'refused by the fake model'
const FILE_PATH = '/sessions/saved.kavri.json'

const local = useLocalModelServer()

const pick = <T>(rand: () => number, list: readonly T[]): T => list[Math.floor(rand() * list.length)]

/** Deterministic numbers in [0, 1) from a seed (mulberry32). */
function random(seed: number): () => number {
  let s = seed >>> 0
  return () => {
    s = (s + 0x6d2b79f5) >>> 0
    let t = s
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32
  }
}

// ---- rows as the screen shows them (testing/screenRows.ts) ----------------------

/** The atoms of a session on screen (error atoms are never stored), as rows by id. */
function shownAtoms(sessionId: string | null): Map<string, Row> {
  const atoms = useAtomsStore()
  const out = new Map<string, Row>()
  for (const a of atoms.atoms) if (!a.error && a.session_id === sessionId) out.set(a.id, atomRow(a, atoms.positions.get(a.id)))
  return out
}

// ---- the start database, written here with plain SQL --------------------------

function startRows(): { sessions: Row[]; atoms: Row[]; links: Row[] } {
  const sessions: Row[] = []
  const atoms: Row[] = []
  const links: Row[] = []
  for (const [i, s] of START_SESSIONS.entries()) {
    sessions.push({ id: s, title: `Session ${s}`, created_at: 1000, updated_at: 2000 + i, pinned: 0, token_count: 0, origin: 'internal', query: null, url: null, subtitle: null, parser_mode: 'semantic' })
    const id = (n: number) => `${s}-${n}`
    const text = (n: number) => `## Part ${n}\n### First\none\n### Second\ntwo`
    const atom = (n: number, parent: number | null, depth: number, over: Row = {}): Row => ({
      id: id(n), title: n === 0 ? 'Root' : `Atom ${n}`, body: `body ${n}`, parent_id: parent === null ? null : id(parent), session_id: s,
      timestamp: n + 1, noise: 0, depth, raw_content: '', children_parsed: 0, x: null, y: null, color: null, cluster: 0, relevant: 0, ...over,
    })
    // Some stand without a place, as in a database from before places were stored.
    atoms.push(
      atom(0, null, 0, { raw_content: text(0), x: 0, y: 0 }),
      atom(1, 0, 1, { raw_content: text(1), x: 0, y: 130 }),
      atom(2, 0, 1, { raw_content: text(2), children_parsed: 1 }),
      atom(3, 1, 2, { raw_content: text(3), x: 310, y: 260, color: '#25d366' }),
      atom(4, 2, 2, { raw_content: text(4) }),
    )
    for (let n = 5; n < 5 + NOTES; n++) atoms.push(atom(n, 2, 2, { x: 400 + 20 * n, y: 260 }))
    links.push(
      { id: `${s}-l1`, from_id: id(1), to_id: id(4), session_id: s, note: 'a note' },
      { id: `${s}-l2`, from_id: id(3), to_id: id(0), session_id: s, note: null },
      { id: `${s}-l3`, from_id: id(6), to_id: id(9), session_id: s, note: 'notes linked' },
    )
  }
  return { sessions, atoms, links }
}

async function startDatabase(): Promise<Uint8Array> {
  const conn = await SqlJsConnection.create()
  await runSchema(conn)
  const { sessions, atoms, links } = startRows()
  for (const r of sessions) insertRow(conn, 'sessions', SESSION_COLUMNS, r)
  for (const r of atoms) insertRow(conn, 'atoms', ATOM_COLUMNS, r)
  for (const r of links) insertRow(conn, 'skia_links', LINK_COLUMNS, r)
  const image = conn.db.export()
  conn.db.close()
  return image
}

// ---- what comes from outside: the model, a captured page, a session file -------

const PAGE: ExtractPayload = {
  html: `<html><body><h1>Captured</h1>${Array.from({ length: PAGE_SECTIONS }, (_, i) => `<h2>Section ${i}</h2><p>text ${i}</p>`).join('')}</body></html>`,
  source_url: 'https://example.org/captured',
  source_title: 'A captured page',
}

const PLAIN_PAGE: ExtractPayload = { html: 'Some words copied from a page, without any structure to them.', source_url: null, source_title: 'Plain words' }

function sessionFileText(): string {
  const session: Session = { id: 'f', title: 'From a file', created_at: 10, updated_at: 20, pinned: false, token_count: 3, origin: 'internal', parserMode: 'ai' }
  const atoms: Atom[] = Array.from({ length: FILE_ATOMS }, (_, i) => ({
    id: `f${i}`, title: `File atom ${i}`, body: `from the file ${i}`, parent_id: i === 0 ? null : 'f0', session_id: 'f', timestamp: i,
    noise: false, depth: i === 0 ? 0 : 1, raw_content: '', children_parsed: true, cluster: false, relevant: i === 3, x: 30 * i, y: i === 0 ? 0 : 130,
  }))
  const links: SkiaLink[] = [
    { id: 'fl1', from_id: 'f1', to_id: 'f2', session_id: 'f', note: 'filed' },
    { id: 'fl2', from_id: 'f3', to_id: 'f0', session_id: 'f' },
  ]
  return serialiseSessionFile(session, atoms, links)
}

/** The host's dialogs and files for the session import: the dialog picks the one file, which holds a saved session. */
function installHost(fileText: string): () => void {
  const channel: HostChannel = {
    async invoke(command) {
      if (command === 'plugin:dialog|open') return FILE_PATH
      if (command === 'plugin:fs|read_text_file') return fileText
      throw new Error(`Command ${command} not found`)
    },
    addListener: () => 0,
    removeListener: () => undefined,
  }
  window.__KAVRI_IPC__ = channel
  return () => delete window.__KAVRI_IPC__
}

const systemOf = (req: RecordedRequest): string =>
  ((req.body as { messages?: { role: string; content: string }[] } | undefined)?.messages ?? [])
    .filter((m) => m.role === 'system')
    .map((m) => m.content)
    .join('\n')

/**
 * The fake model, after a while: a chat answer with sections, without any, or
 * empty, an analysis, or items for a parse or an
 * expansion; now and then a refusal.
 */
function modelAnswer(rand: () => number, req: RecordedRequest): ScriptedReply {
  const delayMs = Math.floor(rand() * 4)
  if (rand() < 0.1) return { ...errorReply('ollama', 400, REFUSAL), delayMs }
  const system = systemOf(req)
  if (system.includes(CHAT_PROMPT)) {
    const text = pick(rand, ['Cities grow.\n\n## Housing\nRents rise.\n\n## Transport\nBuses and trams.', 'A plain answer without any sections.', ''])
    return { ...openaiTextReply(text), delayMs }
  }
  if (system.includes(ANALYZE_PROMPT)) return { ...openaiTextReply('What the session says, in short.'), delayMs }
  // No parts found: a page imported semantically is left unstructured, a retry fails.
  if (system.includes(SEMANTIC_PROMPT) ? rand() < 0.5 : system.includes(STRUCTURE_PROMPT) && rand() < 0.15) return { ...openaiTextReply('[]'), delayMs }
  const n = 1 + Math.floor(rand() * 3)
  const items = Array.from({ length: n }, (_, i) => ({ title: `Found ${i}`, body: `found ${i}`, raw_content: `found text ${i}`, parent_id: null, noise: false }))
  return { ...openaiTextReply(JSON.stringify(items)), delayMs }
}

// ---- failures ---------------------------------------------------------------

/** Whether an error is one this test injected (a SQL failure, a model refusal), or a later error about it. */
function injected(e: unknown): boolean {
  if (e instanceof InjectedFailure) return true
  const text = e instanceof Error ? `${e.message} ${String(e.cause ?? '')}` : String(e)
  return text.includes('injected failure') || text.includes(REFUSAL)
}

const isControl = (s: SentStatement) => /^(BEGIN|COMMIT|ROLLBACK)\b/.test(s.query)
/** The statements a failure of each kind may hit: a write (a failed read leaves nothing unlike the screen). */
const FAILING: Record<FailureKind, (s: SentStatement) => boolean> = {
  before: (s) => s.kind === 'execute' && !s.query.startsWith('ROLLBACK'),
  // COMMIT may be reported failed after it ran; BEGIN and ROLLBACK are not.
  after: (s) => s.kind === 'execute' && (!isControl(s) || s.query.startsWith('COMMIT')),
  ending: (s) => s.kind === 'execute' && !s.query.startsWith('BEGIN') && !s.query.startsWith('ROLLBACK'),
}

// ---- one sequence --------------------------------------------------------------

/** Times each kind of action was seen to take effect, in the block of seeds being run. */
let effects = new Map<string, number>()
let startImage: Uint8Array
let fileText: string
/** Atoms a page import stores, by its noise choice. */
const pageAtoms = new Map<boolean, number>()
let consoleLines: unknown[][] = []

async function runSequence(seed: number): Promise<void> {
  const rand = random(seed)
  const pick = <T>(list: readonly T[]): T | undefined => (list.length === 0 ? undefined : list[Math.floor(rand() * list.length)])
  const log: string[] = []
  const running: Promise<unknown>[] = []
  const problems: string[] = []
  // Every action's promise is looked at once the sequence has settled; a rejection is handled meanwhile.
  const follow = (p: Promise<unknown>) => {
    p.catch(() => undefined)
    running.push(p)
  }
  const took = (kind: string) => effects.set(kind, (effects.get(kind) ?? 0) + 1)
  const start = (what: string, work: () => unknown) => {
    log.push(what)
    const result = work()
    if (result instanceof Promise) follow(result)
    return result
  }

  setActivePinia(createPinia())
  consoleLines = []
  const settings = useSettingsStore()
  settings.setValue('defaultModel', 'ollama')
  settings.parserProvider = 'ollama'
  settings.parserModel = 'local-parser'
  local.reset()
  local.setResponder((req) => modelAnswer(rand, req))
  const startConn = await SqlJsConnection.create(startImage)
  const { conn } = await useFreshDb(startConn)
  const sessions = useSessionsStore()
  const atoms = useAtomsStore()
  const skia = useSkiaStore()
  const history = useHistoryStore()
  const clipboard = useClipboardStore()
  sessions.replaceSessions(await db.loadSessions())
  await openSession('s1')

  // Everything the screen has shown: an atom or link it no longer shows must not stay stored.
  const seenAtoms = new Map<string, string>()
  const seenLinks = new Set<string>()
  const stopWatching = [
    watch(() => atoms.atoms, (list) => list.forEach((a) => !a.error && seenAtoms.set(a.id, a.session_id)), { flush: 'sync', immediate: true }),
    watch(() => skia.links, (list) => list.forEach((l) => seenLinks.add(l.id)), { flush: 'sync', immediate: true, deep: true }),
  ]
  // The state the history began with, as the screen showed it; null once its first states were dropped.
  let historyStart: Map<string, Row> | null = null
  const stopHistory = history.$onAction(({ name, after }) => {
    if (name === 'reset') historyStart = null
    if (name !== 'push' && name !== 'amend') return
    const before = history._stack.length
    after(() => {
      // The first state (or the first taken again), or the oldest ones dropped.
      if (history._stack.length === 1) historyStart = shownAtoms(sessions.activeSessionId)
      else if (name === 'push' && history._stack.length <= before) historyStart = null
    })
  })

  // Atoms stored for a session that may have been off screen: an answer's, by id, and a page's, by session (with how many a syntactic import makes).
  const answeredOffScreen = new Map<string, string>()
  const importedOffScreen = new Map<string, number | null>()
  // Atoms whose records an expansion or retry under way may still change.
  const busy = new Set<string>()
  // Opens under way: the session's atoms as the screen showed them when the open began, and those changed since.
  const opening: { id: string; rows: Map<string, Row>; touched: Set<string>; all: boolean }[] = []
  const touch = (...ids: string[]) => opening.forEach((o) => ids.forEach((id) => o.touched.add(id)))
  const touchAll = () => opening.forEach((o) => (o.all = true))

  const failures: { at: number; how: FailureKind }[] = []
  for (let n = rand() < 0.35 ? 0 : 1 + Math.floor(rand() * 3); n > 0; n--) {
    failures.push({ at: Math.floor(rand() * ACTIONS), how: pick(['before', 'after', 'ending'] as const)! })
  }
  const failing = failures.length > 0

  const active = () => sessions.activeSessionId
  /** The session's atoms in the state the history stands at, as rows. */
  const lastRecorded = (sessionId: string | null): Map<string, Row> => {
    const state = history._stack[history._cursor]
    const out = new Map<string, Row>()
    for (const a of state?.atoms ?? []) if (a.session_id === sessionId) out.set(a.id, atomRow(a, state.positions.get(a.id)))
    return out
  }
  // The session on screen when it was opened and stays on screen: its map then shows every
  // atom it has. A session made active by the delete of another shows what an earlier
  // open left in memory, until it is opened.
  let loaded: string | null = 's1'
  const stopActive = watch(() => sessions.activeSessionId, () => (loaded = null), { flush: 'sync' })
  const onScreen = () => atoms.atoms.filter((a) => a.session_id === active() && !a.error)
  const anAtom = () => pick(onScreen())
  const around = () => Math.round(rand() * 1200 - 200)
  const listChanged = (work: () => unknown) => {
    const [list, places] = [atoms.atoms, atoms.positions]
    const result = work()
    return { result, changed: atoms.atoms !== list || atoms.positions !== places }
  }
  const expectOthersKept = (what: string, work: () => Promise<void>) => {
    const others = () => {
      const out = new Map<string, unknown>()
      for (const a of atoms.atoms) if (a.session_id !== active()) out.set(a.id, [a, atoms.positions.get(a.id)])
      return out
    }
    const before = others()
    const { result, changed } = listChanged(work)
    const after = others()
    const changedIds = [...new Set([...before.keys(), ...after.keys()])].filter((id) => !same(before.get(id), after.get(id)))
    if (changedIds.length > 0) problems.push(`${what} changed the atoms of another session: ${changedIds.map((id) => `${id} ${JSON.stringify(before.get(id))} -> ${JSON.stringify(after.get(id))}`).join('; ')}`)
    touchAll()
    return { result: result as Promise<void>, changed }
  }
  const expand = (kind: string, id: string, work: () => Promise<void>) => {
    busy.add(id)
    // Pressed while a session opens, the expansion may land on the opened map.
    touch(id)
    const children = () => atoms.atoms.filter((a) => a.parent_id === id).length
    const before = children()
    return start(`${kind} ${id}`, () =>
      work().finally(() => {
        busy.delete(id)
        if (children() > before) took(kind)
      }),
    )
  }

  const actions: [weight: number, act: () => void][] = [
    [3, () => {
      const a = anAtom()
      const title = `T${Math.floor(rand() * 100)}`
      if (!a) return
      touch(a.id)
      start(`edit ${a.id}`, () => atoms.commitAtomEdit(a.id, title, `body ${log.length}`))
      if (atoms.atoms.find((b) => b.id === a.id)?.title === title) took('edit')
    }],
    [3, () => {
      const a = anAtom()
      const [x, y] = [around(), around()]
      if (!a) return
      touch(a.id)
      start(`move ${a.id} ${x},${y}`, () => atoms.setPositionsBatch([{ id: a.id, x, y }]))
      if (atoms.positions.get(a.id)?.x === x) took('move')
    }],
    [2, () => {
      const a = anAtom()
      if (!a) return
      const group = onScreen().filter((b) => b.id === a.id || atoms.getAncestors(b.id).some((p) => p.id === a.id))
      const [dx, dy] = [around() / 4, around() / 4]
      const moves = group.flatMap((b) => {
        const p = atoms.positions.get(b.id)
        return p ? [{ id: b.id, x: p.x + dx, y: p.y + dy }] : []
      })
      touch(...moves.map((m) => m.id))
      start(`group move ${a.id} by ${dx},${dy}`, () => atoms.setPositionsBatch(moves))
      if (moves.length > 0 && moves.every((m) => atoms.positions.get(m.id)?.x === m.x)) took('group move')
    }],
    [2, () => {
      const a = anAtom()
      const how = pick(['insertAtomAbove', 'insertAtomChild', 'intercalateAtom'] as const)!
      // The card opens the editor on the new atom; saving it takes the undo step. In a
      // sequence without failures every editor is saved, so the history holds every change.
      const save = !failing || rand() < 0.7
      if (!a) return
      touchAll()
      start(`${how} ${a.id}${save ? ' and save it' : ''}`, () => {
        const made = atoms[how](a.id)
        if (made) took('insert')
        if (made && save) return atoms.commitAtomEdit(made.id, 'Inserted', '')
      })
    }],
    [1, () => {
      const sessionId = active()
      if (!sessionId) return
      const count = atoms.atoms.length
      const save = !failing || rand() < 0.7
      start(`insertRootAtom${save ? ' and save it' : ''}`, () => {
        const made = atoms.insertRootAtom(sessionId)
        const atom = atoms.atoms[atoms.atoms.length - 1]
        if (save && atoms.atoms.length === count + 1) return Promise.all([made, atoms.commitAtomEdit(atom.id, 'A root', '')])
        return made
      })
      if (atoms.atoms.length === count + 1) took('insert root')
    }],
    [2, () => {
      const a = anAtom()
      const how = pick(['deleteAtomWithDescendants', 'deleteAtomKeepChain'] as const)!
      if (!a) return
      touchAll()
      start(`${how} ${a.id}`, () => atoms[how](a.id))
      if (!atoms.atoms.some((b) => b.id === a.id)) took('delete')
    }],
    [2, () => {
      // A linked atom deleted and the deletion undone at once: the atoms, places and links come back.
      const linked = skia.sessionLinks.flatMap((l) => [l.from_id, l.to_id]).filter((id) => onScreen().some((a) => a.id === id))
      const id = pick(linked)
      const how = pick(['deleteAtomWithDescendants', 'deleteAtomKeepChain'] as const)!
      if (!id || !atoms.historyShown()) return
      touchAll()
      const rows = shownAtoms(active())
      // Changes still on their way to their undo step (an answer being written, an insert
      // whose editor is open) are not a state the history holds: the undo then goes
      // back to the last one it holds.
      const recorded = same(sorted(rows), sorted(lastRecorded(active())))
      const links = skia.links.map(linkRow)
      start(`${how} ${id}, then undo`, () => {
        atoms[how](id)
        return undo()
      })
      const after = shownAtoms(active())
      if (recorded && !same(sorted(after), sorted(rows))) {
        problems.push(`undoing "${how} ${id}" gave ${JSON.stringify(sorted(after))}\n  not the map before it: ${JSON.stringify(sorted(rows))}`)
      }
      const lost = links.filter((l) => after.has(String(l.from_id)) && after.has(String(l.to_id)) && !skia.links.some((k) => same(linkRow(k), l)))
      if (lost.length > 0) problems.push(`undoing "${how} ${id}" did not give back the links ${JSON.stringify(lost)}`)
      took('delete linked, undo')
    }],
    [2, () => {
      const a = anAtom()
      const colour = pick(['#25d366', '#7a1a1a', null])!
      if (!a) return
      touchAll()
      const { changed } = listChanged(() => {
        if (rand() < 0.5) {
          start(`colour ${a.id} ${colour}`, () => {
            atoms.setAtomColor(a.id, colour)
            atoms.pushSnapshot()
          })
        } else start(`propagate colour of ${a.id}`, () => atoms.propagateColor(a.id))
      })
      if (changed) took('colour')
    }],
    [1, () => {
      const a = anAtom()
      if (!a) return
      touchAll()
      const { changed } = listChanged(() => {
        // The layout button is on a card with children only.
        const parent = atoms.atoms.some((b) => b.parent_id === a.id)
        if (rand() < 0.5 || !parent) start(`toggle relevant ${a.id}`, () => atoms.toggleRelevant(a.id))
        else start(`toggle cluster ${a.id}`, () => atoms.toggleCluster(a.id))
      })
      if (changed) took('mark')
    }],
    [2, () => {
      const [a, b] = [anAtom(), anAtom()]
      const sessionId = active()
      if (!a || !b || !sessionId) return
      const between = () => skia.links.some((l) => (l.from_id === a.id && l.to_id === b.id) || (l.from_id === b.id && l.to_id === a.id))
      const linkedBefore = between()
      start(`link ${a.id} ${b.id}`, () => skia.createLink(a.id, b.id, sessionId))
      if (a.id !== b.id && !linkedBefore && between()) took('link')
    }],
    [1, () => {
      const l = pick(skia.sessionLinks)
      const note = pick(['a note', ' another ', '   '])!
      if (!l) return
      start(`note ${l.id} ${JSON.stringify(note)}`, () => skia.updateLinkNote(l.id, note))
      if ((skia.links.find((k) => k.id === l.id)?.note ?? '') === note.trim()) took('note')
    }],
    [1, () => {
      const l = pick(skia.sessionLinks)
      if (!l) return
      start(`delete link ${l.id}`, () => skia.deleteLink(l.id))
      if (!skia.links.some((k) => k.id === l.id)) took('delete link')
    }],
    [3, () => {
      const picked = anAtom()
      const how = pick(['deepParseAtom', 'exploreSyntactic', 'expandAtomMarkdown'] as const)!
      // "+" is pressed where a card offers it: an atom not parsed yet, with text to parse, when there is one.
      const a = picked && (picked.raw_content === '' || picked.children_parsed)
        ? onScreen().find((b) => b.raw_content !== '' && !b.children_parsed) ?? picked
        : picked
      if (a) expand(how === 'deepParseAtom' ? 'deep parse' : how === 'exploreSyntactic' ? 'explore' : 'markdown', a.id, () => atoms[how](a.id))
    }],
    [4, () => {
      log.push('undo')
      const { result, changed } = expectOthersKept('an undo', undo)
      follow(result)
      if (changed) took('undo')
    }],
    [2, () => {
      log.push('redo')
      const { result, changed } = expectOthersKept('a redo', redo)
      follow(result)
      if (changed) took('redo')
    }],
    [2, () => {
      const other = pick(sessions.sessions.filter((s) => s.id !== active()))
      if (!other) return
      const open = { id: other.id, rows: shownAtoms(other.id), touched: new Set<string>(), all: false }
      opening.push(open)
      start(`open ${other.id}`, async () => {
        const done = await openSession(other.id)
        opening.splice(opening.indexOf(open), 1)
        if (!done) return
        if (active() === other.id) loaded = other.id
        took('open')
        // Opened again, a session shows what it showed when it was left (and what changed since).
        const now = shownAtoms(other.id)
        if (open.all || !sessions.sessions.some((s) => s.id === other.id)) return
        for (const [id, row] of open.rows) {
          if (open.touched.has(id) || busy.has(id) || [...busy].some((b) => now.get(b)?.parent_id === id)) continue
          if (!now.has(id)) problems.push(`opening ${other.id} again took ${id} off its map`)
          else if (JSON.stringify(now.get(id)) !== JSON.stringify(row)) {
            problems.push(`opening ${other.id} again showed ${id} as ${JSON.stringify(now.get(id))}, not as it was left: ${JSON.stringify(row)}`)
          }
        }
      })
    }],
    [3, () => {
      const question = pick(['Why do cities grow?', 'What is a tram?', 'Tell me more'])!
      const noise = rand() < 0.5
      touchAll()
      start(`question ${JSON.stringify(question)}`, async () => {
        const asked = await askQuestion(question, noise)
        await asked.saved
        if (asked.atoms.length === 0) return
        took('question')
        for (const a of asked.atoms) answeredOffScreen.set(a.id, asked.sessionId)
      })
    }],
    [2, () => {
      const noise = rand() < 0.5
      // A semantic import asks the model for the page's parts; without any its root is
      // unstructured, as the root of a page of plain text always is.
      const [what, page, mode] = pick([
        ['the page', PAGE, 'syntactic'],
        ['the page', PAGE, 'semantic'],
        ['plain text', PLAIN_PAGE, 'syntactic'],
        ['plain text', PLAIN_PAGE, 'syntactic'],
      ] as const)!
      touchAll()
      start(`import ${what} ${mode}${noise ? ' with noise' : ''}`, async () => {
        const id = await importPage(page, mode, noise)
        if (!sessions.sessions.some((s) => s.id === id)) return
        took('page import')
        // Its atoms are on screen when its session was open as the parse ended, else only stored.
        importedOffScreen.set(id, page === PAGE && mode === 'syntactic' ? pageAtoms.get(noise)! : null)
      })
    }],
    [2, () => {
      const a = anAtom()
      const b = anAtom()
      if (!a || !b) return
      clipboard.copy(a.id)
      const entry = clipboard.entries[clipboard.entries.length - 1]
      const count = atoms.atoms.length
      touchAll()
      if (rand() < 0.5) start(`paste ${a.id} at the centre`, () => pasteAtCentre(entry, { x: around(), y: around() }))
      else start(`paste ${a.id} under ${b.id}`, () => pasteUnder(entry, b.id))
      if (atoms.atoms.length > count) took('paste')
    }],
    [1, () => {
      const count = sessions.sessions.length
      start('new session', () => newSession())
      if (sessions.sessions.length === count + 1) took('new session')
    }],
    [1, () => {
      const s = pick(sessions.sessions)
      if (!s) return
      touchAll()
      start(`delete session ${s.id}`, () => deleteSessionEverywhere(s.id))
      if (!sessions.sessions.some((k) => k.id === s.id)) took('delete session')
    }],
    [1, () => {
      touchAll()
      start('import the session file', async () => {
        if (await importSession()) took('session import')
      })
    }],
    [6, () => {
      const a = pick(onScreen().filter((b) => b.unstructured))
      if (!a) return
      if (rand() < 0.6) {
        busy.add(a.id)
        start(`retry ${a.id}`, () =>
          atoms.retryUnstructured(a.id).finally(() => {
            busy.delete(a.id)
            if (atoms.atoms.some((b) => b.parent_id === a.id)) took('retry')
          }),
        )
      } else {
        touch(a.id)
        start(`dismiss ${a.id}`, () => atoms.dismissUnstructured(a.id))
        if (!atoms.atoms.find((b) => b.id === a.id)?.unstructured) took('dismiss')
      }
    }],
    [2, () => {
      // The analysis dialog: a question about the session, its answer kept as an independent atom of that session.
      const sessionId = active()
      if (!sessionId) return
      start(`analysis kept in ${sessionId}`, async () => {
        let answer: string
        try {
          answer = await askAboutSession('the session', 'What does it say?')
        } catch (e) {
          if (injected(e)) return
          throw e
        }
        // The dialog stands over the map while it asks: its session cannot be deleted meanwhile.
        if (!sessions.sessions.some((s) => s.id === sessionId)) return
        const atom = await atoms.createIndependentAtom(sessionId, 'What does it say?', answer)
        if (atom) took('analysis keep')
      })
    }],
  ]
  const total = actions.reduce((n, [w]) => n + w, 0)

  /** The database against the screen; returns what differs. */
  function differences(): string[] {
    const out: string[] = []
    const live = new Set(sessions.sessions.map((s) => s.id))
    const start = startRows()
    const startAtoms = byId(start.atoms)
    const startLinks = byId(start.links)

    const storedSessions = byId(conn.rows('SELECT * FROM sessions'))
    // A session made for a question that failed stays in memory only until it
    // holds something (the input bar gives the question back): one that holds
    // no atom (an error atom is never stored) and no link may be missing from
    // the table, never one that does.
    const holdsSomething = (id: string) => atoms.atoms.some((a) => a.session_id === id && !a.error) || skia.links.some((l) => l.session_id === id)
    const shownSessions = new Map(
      sessions.sessions.filter((s) => storedSessions.has(s.id) || holdsSomething(s.id)).map((s) => [s.id, sessionRow(s)]),
    )
    if (!same(sorted(storedSessions), sorted(shownSessions))) {
      out.push(`sessions stored ${JSON.stringify(sorted(storedSessions))}\n  but shown ${JSON.stringify(sorted(shownSessions))}`)
    }

    const shown = new Map<string, Row>()
    for (const a of atoms.atoms) if (!a.error) shown.set(a.id, atomRow(a, atoms.positions.get(a.id)))
    const stored = byId(conn.rows('SELECT * FROM atoms'))
    for (const [id, row] of shown) {
      if (!live.has(String(row.session_id))) out.push(`atom ${id} shown for a deleted session`)
      else if (!stored.has(id)) out.push(`atom ${id} shown but not stored: ${JSON.stringify(row)}`)
      else if (!same(stored.get(id), row)) out.push(`atom ${id} stored ${JSON.stringify(stored.get(id))}\n  but shown ${JSON.stringify(row)}`)
    }
    for (const [id, row] of stored) {
      if (shown.has(id)) continue
      const session = String(row.session_id)
      if (seenAtoms.has(id)) out.push(`atom ${id} stored though the screen no longer shows it: ${JSON.stringify(row)}`)
      else if (!live.has(session)) out.push(`atom ${id} stored for deleted session ${session}`)
      else if (session === active() && session === loaded) out.push(`atom ${id} stored for the session on screen but not shown: ${JSON.stringify(row)}`)
      else if (startAtoms.has(id) && !same(startAtoms.get(id), row)) out.push(`atom ${id} of a session never opened changed: ${JSON.stringify(row)}`)
      else if (!startAtoms.has(id) && !answeredOffScreen.has(id) && !importedOffScreen.has(session)) out.push(`atom ${id} stored but never made: ${JSON.stringify(row)}`)
    }
    for (const [id, session] of answeredOffScreen) {
      if (!seenAtoms.has(id) && live.has(session) && !stored.has(id)) out.push(`atom ${id} of an answer for session ${session} is not stored`)
    }
    for (const [session, count] of importedOffScreen) {
      if (count === null || !live.has(session) || [...seenAtoms.values()].includes(session)) continue
      if (atoms.atoms.some((a) => a.session_id === session)) continue
      const n = [...stored.values()].filter((r) => r.session_id === session).length
      if (n !== count) out.push(`the page imported into session ${session} has ${n} of its ${count} atoms stored`)
    }

    const shownLinks = new Map(skia.links.map((l) => [l.id, linkRow(l)]))
    const storedLinks = byId(conn.rows('SELECT * FROM skia_links'))
    for (const [id, row] of shownLinks) {
      if (!live.has(String(row.session_id))) out.push(`link ${id} held for a session that is gone: ${JSON.stringify(row)}`)
      else if (!storedLinks.has(id)) out.push(`link ${id} shown but not stored: ${JSON.stringify(row)}`)
      else if (!same(storedLinks.get(id), row)) out.push(`link ${id} stored ${JSON.stringify(storedLinks.get(id))}\n  but shown ${JSON.stringify(row)}`)
    }
    for (const [id, row] of storedLinks) {
      if (shownLinks.has(id)) continue
      if (seenLinks.has(id)) out.push(`link ${id} stored though the screen no longer shows it: ${JSON.stringify(row)}`)
      else if (!startLinks.has(id) || !live.has(String(row.session_id))) out.push(`link ${id} stored but never shown: ${JSON.stringify(row)}`)
      else if (!same(startLinks.get(id), row)) out.push(`link ${id} of a session never opened changed: ${JSON.stringify(row)}`)
    }
    return out
  }

  /**
   * Waits until every action has ended and nothing is left to write: a failed
   * write that waits for its next try is tried at once, as when the window
   * closes, until a try sends nothing more.
   */
  async function settle(): Promise<void> {
    for (;;) {
      const pending = running.length
      const sent = conn.sent.length
      await Promise.allSettled(running)
      await db.operationsEnded()
      retryWaitingWritesNow()
      await db.operationsEnded()
      if (running.length === pending && conn.sent.length === sent) return
    }
  }

  const restoreHost = installHost(fileText)
  try {
    for (let i = 0; i < ACTIONS; i++) {
      for (const f of failures.filter((f) => f.at === i)) {
        log.push(`the next write fails ${f.how === 'ending' ? 'ending its transaction' : `${f.how} it runs`}`)
        conn.failNext(FAILING[f.how], f.how)
      }
      let r = rand() * total
      const act = actions.find(([w]) => (r -= w) < 0)![1]
      act()
      // Let the page run a while: not at all, a few promise turns, or a timer.
      const gap = rand()
      if (gap < 0.3) continue
      if (gap < 0.7) for (let k = Math.floor(rand() * 6); k >= 0; k--) await Promise.resolve()
      else await new Promise((resolve) => setTimeout(resolve, Math.floor(rand() * 2)))
    }
    await settle()
    const outcomes = await Promise.allSettled(running)
    for (const o of outcomes) if (o.status === 'rejected' && !injected(o.reason)) problems.push(`an action failed: ${String(o.reason?.stack ?? o.reason)}`)
    problems.push(...differences())

    if (!failing && problems.length === 0 && atoms.historyShown()) {
      // Without failures, the history walks back to its start and as many steps forward to the end again.
      const end = shownAtoms(active())
      const linkRows = () => sorted(new Map(skia.links.map((l) => [l.id, linkRow(l)])))
      const endLinks = linkRows()
      const startState = historyStart
      log.push('undo to the start')
      let steps = 0
      for (; history.canUndo; steps++) {
        const at = history._cursor
        await undo()
        if (history._cursor !== at - 1) {
          problems.push(`an undo at step ${at} of the history went to step ${history._cursor}`)
          break
        }
      }
      await settle()
      const atStart = sorted(shownAtoms(active()))
      if (startState !== null && !same(atStart, sorted(startState))) {
        problems.push(`undoing to the start gave ${JSON.stringify(atStart)}\n  not the start ${JSON.stringify(sorted(startState))}`)
      }
      problems.push(...differences().map((d) => `after undoing to the start: ${d}`))
      log.push(`redo ${steps} steps, to the end`)
      for (let i = 0; i < steps; i++) {
        const at = history._cursor
        await redo()
        if (history._cursor !== at + 1) {
          problems.push(`a redo at step ${at} of the history went to step ${history._cursor}`)
          break
        }
      }
      await settle()
      const atEnd = sorted(shownAtoms(active()))
      if (!same(atEnd, sorted(end))) problems.push(`redoing to the end gave ${JSON.stringify(atEnd)}\n  not the end ${JSON.stringify(sorted(end))}`)
      if (!same(linkRows(), endLinks)) problems.push(`undoing and redoing changed the links to ${JSON.stringify(linkRows())}\n  from ${JSON.stringify(endLinks)}`)
      problems.push(...differences().map((d) => `after redoing to the end: ${d}`))
      took('round trip')
    }
    const unexpected = consoleLines.filter((args) => !args.some(injected))
    if (unexpected.length > 0) problems.push(...unexpected.map((args) => `logged: ${args.map((a) => (a instanceof Error ? a.stack : String(a))).join(' ')}`))
    if (problems.length > 0) throw new Error(problems.join('\n'))
  } catch (e) {
    // What is still under way ends before the database goes.
    await settle().catch(() => undefined)
    const reason = e instanceof Error ? e.message : String(e)
    throw new Error(`seed ${seed}: ${reason}\nactions:\n  ${log.join('\n  ')}`)
  } finally {
    restoreHost()
    stopWatching.forEach((stop) => stop())
    stopHistory()
    stopActive()
    conn.db.close()
  }
}

describe('random interleavings of user actions', () => {
  beforeAll(async () => {
    startImage = await startDatabase()
    fileText = sessionFileText()
    setActivePinia(createPinia())
    for (const noise of [false, true]) {
      pageAtoms.set(noise, (await parseTextToAtoms(PAGE.html, 'x', 'A captured page', noise, 'syntactic', useParserOptions())).length)
    }
    // What reaches the console is kept and looked at: only the failures injected here may.
    const keep = (...args: unknown[]) => {
      consoleLines.push(args)
    }
    vi.spyOn(console, 'error').mockImplementation(keep)
    vi.spyOn(console, 'warn').mockImplementation(keep)
  })
  afterAll(() => {
    vi.restoreAllMocks()
  })

  const chosen = Number(process.env.INTERLEAVING_SEED)
  const one = Number.isInteger(chosen)
  const seeds = one ? [chosen] : Array.from({ length: SEQUENCES }, (_, i) => i + 1)
  const blocks: number[][] = []
  for (let i = 0; i < seeds.length; i += BLOCK) blocks.push(seeds.slice(i, i + BLOCK))

  it.each(blocks.map((b) => [`${b[0]} to ${b[b.length - 1]}`, b] as const))(
    'seeds %s: the database ends as the screen shows it',
    async (_name, block) => {
      effects = new Map()
      // Every sequence runs; a failure names every failing seed and tells the first in full.
      const failed: { seed: number; message: string }[] = []
      for (const seed of block) {
        await runSequence(seed).catch((e: unknown) => failed.push({ seed, message: e instanceof Error ? e.message : String(e) }))
      }
      if (failed.length > 0) {
        const seedsFailed = failed.map((f) => f.seed).join(', ')
        const others = failed.slice(1).map((f) => `  ${f.message.split('\n')[0].slice(0, 300)}`)
        throw new Error(`${failed.length} sequences failed (seeds ${seedsFailed}); the first:\n${failed[0].message}\nthe others begin:\n${others.join('\n')}`)
      }
      if (one) return
      const kinds = [
        'edit', 'move', 'group move', 'insert', 'insert root', 'delete', 'delete linked, undo', 'colour', 'mark', 'link', 'note',
        'delete link', 'deep parse', 'explore', 'markdown', 'undo', 'redo', 'open', 'question', 'page import', 'paste',
        'new session', 'delete session', 'session import', 'retry', 'dismiss', 'analysis keep', 'round trip',
      ]
      const counts = Object.fromEntries(kinds.map((k) => [k, effects.get(k) ?? 0]))
      expect(Object.entries(counts).filter(([, n]) => n === 0).map(([k]) => k), `kinds of action never seen to take effect: ${JSON.stringify(counts)}`).toEqual([])
    },
    120_000,
  )
})
