// @vitest-environment jsdom
// Random interleavings of what a user does, through the real stores and app
// flows on an in-process SQLite (sql.js): edits, moves and group moves, the
// inserts, both deletes, colours and their propagation, fan and relevance
// marks, Skia links and their notes, expansions answered by a slow fake
// model, undo and redo, session switches, and now and then one SQL write that
// fails. Nothing is awaited between the actions; the event loop runs a random
// while between them. After everything has settled, the database must hold
// what the screen shows, as writing it whole would store it, and no undo or
// redo may have changed another session's atoms.
//
// Each sequence comes from a seed. A failure names its seed and the actions
// taken; INTERLEAVING_SEED=<n> runs that one sequence alone.
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import * as db from '../data/db'
import type { Atom } from '../data/records'
import { makeAtom, makeLink, makeSession, useFreshDb } from '../data/testing/fixtures'
import { SqlJsConnection, type SentStatement } from '../data/testing/sqlJsConnection'
import { errorReply, openaiTextReply, type ScriptedReply } from '../../tests/fakes/modelServer'
import { useLocalModelServer } from '../providers/testing/localModel'
import { useAtomsStore } from '../stores/atoms'
import { useSessionsStore } from '../stores/sessions'
import { useSettingsStore } from '../stores/settings'
import { useSkiaStore } from '../stores/skia'
import { redo, undo } from './sessionActions'
import { openSession } from './sessionPanel'

const SEQUENCES = 300
const ACTIONS = 30
const SESSIONS = ['s1', 's2']

const local = useLocalModelServer()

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

/** Two sessions of a few atoms each, some stored without a place (an older database), and links with notes. */
async function startDatabase(): Promise<Uint8Array> {
  const { conn } = await useFreshDb()
  for (const id of SESSIONS) await db.saveSession(makeSession({ id, parserMode: 'semantic' }))
  const { atoms, links } = storedMaps()
  await db.saveAtoms(atoms)
  for (const l of links) await db.saveSkiaLink(l)
  return conn.db.export()
}

function storedMaps(): { atoms: Atom[]; links: ReturnType<typeof makeLink>[] } {
  const atoms: Atom[] = []
  const links: ReturnType<typeof makeLink>[] = []
  for (const s of SESSIONS) {
    const id = (n: number) => `${s}-${n}`
    const text = (n: number) => `## Part ${n}\n### First\none\n### Second\ntwo`
    atoms.push(
      makeAtom({ id: id(0), session_id: s, title: 'Root', raw_content: text(0), x: 0, y: 0, timestamp: 1 }),
      makeAtom({ id: id(1), session_id: s, parent_id: id(0), depth: 1, raw_content: text(1), x: 0, y: 130, timestamp: 2 }),
      makeAtom({ id: id(2), session_id: s, parent_id: id(0), depth: 1, raw_content: text(2), timestamp: 3 }),
      makeAtom({ id: id(3), session_id: s, parent_id: id(1), depth: 2, raw_content: text(3), x: 310, y: 260, timestamp: 4 }),
      makeAtom({ id: id(4), session_id: s, parent_id: id(2), depth: 2, raw_content: text(4), timestamp: 5 }),
    )
    links.push(
      makeLink({ id: `${s}-l1`, from_id: id(1), to_id: id(4), session_id: s, note: 'a note' }),
      makeLink({ id: `${s}-l2`, from_id: id(3), to_id: id(0), session_id: s }),
    )
  }
  return { atoms, links }
}

/** An answer of the fake model: a few items, after a while; now and then a refusal. */
function modelAnswer(rand: () => number): ScriptedReply {
  const delayMs = Math.floor(rand() * 4)
  if (rand() < 0.1) return { ...errorReply('ollama', 400, 'refused'), delayMs }
  const n = 1 + Math.floor(rand() * 3)
  const items = Array.from({ length: n }, (_, i) => ({ title: `Found ${i}`, body: `found ${i}`, parent_id: null, noise: false }))
  return { ...openaiTextReply(JSON.stringify(items)), delayMs }
}

type Row = Record<string, unknown>

/** What the database holds of the sessions: atoms and links, in id order. */
function storedRows(conn: SqlJsConnection, sessions: readonly string[]): { atoms: Row[]; links: Row[] } {
  const list = sessions.map((s) => `'${s}'`).join(', ')
  return {
    atoms: conn.rows(`SELECT * FROM atoms WHERE session_id IN (${list}) ORDER BY id`),
    links: conn.rows(`SELECT * FROM skia_links WHERE session_id IN (${list}) ORDER BY id`),
  }
}

/** The sessions' atoms and links on screen, written whole into an empty database. */
async function screenWrittenWhole(sessions: readonly string[]): Promise<{ atoms: Row[]; links: Row[] }> {
  const atoms = useAtomsStore()
  const shown = atoms.atoms
    .filter((a) => sessions.includes(a.session_id) && !a.error)
    .map((a) => {
      const p = atoms.positions.get(a.id)
      const out: Atom = p ? { ...a, x: p.x, y: p.y } : { ...a }
      delete out.unstructured
      return out
    })
  const links = useSkiaStore().links.filter((l) => sessions.includes(l.session_id))
  const { conn } = await useFreshDb()
  try {
    for (const s of SESSIONS) await db.saveSession(makeSession({ id: s }))
    await db.writeAtomsState([], shown)
    for (const l of links) await db.saveSkiaLink({ ...l })
    return storedRows(conn, sessions)
  } finally {
    conn.db.close()
  }
}

/** The atoms of every session but the one on screen, and their places, as they are now. */
function otherSessions(): Map<string, unknown> {
  const atoms = useAtomsStore()
  const active = useSessionsStore().activeSessionId
  const out = new Map<string, unknown>()
  for (const a of atoms.atoms) if (a.session_id !== active) out.set(a.id, [a, atoms.positions.get(a.id)])
  return out
}

/** A statement that writes (a failed read leaves nothing unlike the screen to write again). */
const writes = (s: SentStatement) => s.kind === 'execute' && !s.query.startsWith('ROLLBACK')

async function runSequence(seed: number): Promise<void> {
  const rand = random(seed)
  const pick = <T>(list: readonly T[]): T | undefined => (list.length === 0 ? undefined : list[Math.floor(rand() * list.length)])
  const log: string[] = []
  const running: Promise<unknown>[] = []
  const start = (what: string, work: () => unknown) => {
    log.push(what)
    const result = work()
    if (result instanceof Promise) running.push(result.catch(() => undefined))
  }

  setActivePinia(createPinia())
  const settings = useSettingsStore()
  settings.parserProvider = 'ollama'
  settings.parserModel = 'local-parser'
  local.reset()
  local.setResponder(() => modelAnswer(rand))
  const { conn } = await useFreshDb(await SqlJsConnection.create(startImage))
  const sessions = useSessionsStore()
  const atoms = useAtomsStore()
  const skia = useSkiaStore()
  sessions.replaceSessions(await db.loadSessions())
  await openSession('s1')
  const opened = new Set(['s1'])
  const failAt = rand() < 0.6 ? Math.floor(rand() * ACTIONS) : -1

  const onScreen = () => atoms.atoms.filter((a) => a.session_id === sessions.activeSessionId && !a.error)
  const anAtom = () => pick(onScreen())
  const active = () => sessions.activeSessionId!
  const around = () => Math.round(rand() * 1200 - 200)

  const actions: [weight: number, act: () => void][] = [
    [3, () => {
      const a = anAtom()
      if (a) start(`edit ${a.id}`, () => atoms.commitAtomEdit(a.id, `T${Math.floor(rand() * 100)}`, `body ${log.length}`))
    }],
    [3, () => {
      const a = anAtom()
      const [x, y] = [around(), around()]
      if (a) start(`move ${a.id} ${x},${y}`, () => atoms.setPositionsBatch([{ id: a.id, x, y }]))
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
      start(`group move ${a.id} by ${dx},${dy}`, () => atoms.setPositionsBatch(moves))
    }],
    [2, () => {
      const a = anAtom()
      const how = pick(['insertAtomAbove', 'insertAtomChild', 'intercalateAtom'] as const)!
      if (!a) return
      start(`${how} ${a.id}`, () => {
        const made = atoms[how](a.id)
        // The card opens the editor on the new atom; saving it takes the undo step.
        if (made && rand() < 0.7) return atoms.commitAtomEdit(made.id, 'Inserted', '')
      })
    }],
    [1, () => start(`insertRootAtom`, () => atoms.insertRootAtom(active()))],
    [2, () => {
      const a = anAtom()
      const how = pick(['deleteAtomWithDescendants', 'deleteAtomKeepChain'] as const)!
      if (a) start(`${how} ${a.id}`, () => atoms[how](a.id))
    }],
    [2, () => {
      const a = anAtom()
      const colour = pick(['#25d366', '#7a1a1a', null])!
      if (!a) return
      if (rand() < 0.5) {
        start(`colour ${a.id} ${colour}`, () => {
          atoms.setAtomColor(a.id, colour)
          atoms.pushSnapshot()
        })
      } else start(`propagate colour of ${a.id}`, () => atoms.propagateColor(a.id))
    }],
    [1, () => {
      const a = anAtom()
      if (!a) return
      if (rand() < 0.5) start(`toggle relevant ${a.id}`, () => atoms.toggleRelevant(a.id))
      else start(`toggle cluster ${a.id}`, () => atoms.toggleCluster(a.id))
    }],
    [2, () => {
      const [a, b] = [anAtom(), anAtom()]
      if (a && b) start(`link ${a.id} ${b.id}`, () => skia.createLink(a.id, b.id, active()))
    }],
    [1, () => {
      const l = pick(skia.sessionLinks)
      const note = pick(['a note', ' another ', '   '])!
      if (l) start(`note ${l.id} ${JSON.stringify(note)}`, () => skia.updateLinkNote(l.id, note))
    }],
    [1, () => {
      const l = pick(skia.sessionLinks)
      if (l) start(`delete link ${l.id}`, () => skia.deleteLink(l.id))
    }],
    [3, () => {
      const a = anAtom()
      const how = pick(['deepParseAtom', 'exploreSyntactic', 'expandAtomMarkdown'] as const)!
      if (a) start(`${how} ${a.id}`, () => atoms[how](a.id))
    }],
    [4, () => start('undo', () => {
      const before = otherSessions()
      const done = undo()
      expect(otherSessions(), 'an undo changed the atoms of another session').toEqual(before)
      return done
    })],
    [2, () => start('redo', () => {
      const before = otherSessions()
      const done = redo()
      expect(otherSessions(), 'a redo changed the atoms of another session').toEqual(before)
      return done
    })],
    [2, () => {
      const other = SESSIONS.find((s) => s !== sessions.activeSessionId)!
      opened.add(other)
      start(`open ${other}`, () => openSession(other))
    }],
  ]
  const total = actions.reduce((n, [w]) => n + w, 0)

  try {
    for (let i = 0; i < ACTIONS; i++) {
      if (i === failAt) {
        log.push('the next write fails')
        conn.failNext(writes)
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
    await Promise.all(running)
    await db.operationsEnded()
    const shown = [...opened]
    const inDb = storedRows(conn, shown)
    expect(inDb).toEqual(await screenWrittenWhole(shown))
  } catch (e) {
    const reason = e instanceof Error ? e.message : String(e)
    throw new Error(`seed ${seed}: ${reason}\nactions:\n  ${log.join('\n  ')}`)
  } finally {
    conn.db.close()
  }
}

let startImage: Uint8Array

describe('random interleavings of user actions', () => {
  beforeAll(async () => {
    startImage = await startDatabase()
    // Failed writes and refused model calls are logged; the sequences look at what is stored instead.
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  })
  afterAll(() => {
    vi.restoreAllMocks()
  })

  const chosen = Number(process.env.INTERLEAVING_SEED)
  const seeds = Number.isInteger(chosen) ? [chosen] : Array.from({ length: SEQUENCES }, (_, i) => i + 1)
  const blocks: number[][] = []
  for (let i = 0; i < seeds.length; i += 50) blocks.push(seeds.slice(i, i + 50))

  it.each(blocks.map((b) => [`${b[0]} to ${b[b.length - 1]}`, b] as const))(
    'seeds %s: the database ends as the screen shows it',
    async (_name, block) => {
      for (const seed of block) await runSequence(seed)
    },
    120_000,
  )
})
