import { describe, expect, it } from 'vitest'
import {
  ERR_ATOMS, ERR_LINKS, ERR_NOT_EXPORT, ERR_NOT_JSON, ERR_SESSION,
  breakParentCycles, decodeFileText, defaultSessionFileName, isAtomColour, readSessionFileText,
  serialiseSessionFile, sessionFileStem,
} from './sessionFile'
import { PLACE_LIMIT, TIME_LIMIT, type Atom } from './records'
import { makeAtom, makeLink, makeSession } from './testing/fixtures'

const NOW = 1_750_000_000_000
function ids() {
  let n = 0
  return () => `new-${++n}`
}
const read = (text: string) => readSessionFileText(text, { now: NOW, newId: ids() })
const file = (over: Record<string, unknown> = {}) =>
  JSON.stringify({ version: 1, session: { id: 's', title: 'T', token_count: 0, origin: 'internal' }, atoms: [], skiaLinks: [], ...over })
const atom = (over: Record<string, unknown> = {}) => ({
  id: 'a', title: 't', body: 'b', parent_id: null, session_id: 's', timestamp: 5, noise: false, depth: 0,
  raw_content: '', children_parsed: true, cluster: false, relevant: false, ...over,
})

describe('writing', () => {
  it('writes members in their order, two-space indented, absent left out, null kept, no final newline', () => {
    const session = makeSession({ id: 's', title: 'Café ☕', pinned: true, query: null, parserMode: 'ai' })
    const atoms = [makeAtom({ id: 'a', session_id: 's', x: -10.5, y: 3, color: 'rgba(1,2,3,0.72)', relevant: true, unstructured: true })]
    const text = serialiseSessionFile(session, atoms, [makeLink({ id: 'l', session_id: 's', note: 'n' }), makeLink({ id: 'm', session_id: 's' })])
    expect(text).toBe(`{
  "version": 1,
  "session": {
    "id": "s",
    "title": "Café ☕",
    "created_at": 1000,
    "updated_at": 2000,
    "pinned": true,
    "token_count": 0,
    "origin": "internal",
    "query": null,
    "parserMode": "ai"
  },
  "atoms": [
    {
      "id": "a",
      "title": "Title",
      "body": "Body",
      "parent_id": null,
      "session_id": "s",
      "timestamp": 1,
      "noise": false,
      "depth": 0,
      "raw_content": "",
      "children_parsed": false,
      "x": -10.5,
      "y": 3,
      "color": "rgba(1,2,3,0.72)",
      "cluster": false,
      "relevant": true
    }
  ],
  "skiaLinks": [
    {
      "id": "l",
      "from_id": "a1",
      "to_id": "a2",
      "session_id": "s",
      "note": "n"
    },
    {
      "id": "m",
      "from_id": "a1",
      "to_id": "a2",
      "session_id": "s"
    }
  ]
}`)
    expect(serialiseSessionFile(makeSession(), [], [])).toContain('"atoms": [],\n  "skiaLinks": []\n}')
  })

  it.each([
    ['Guide · Welcome to Kavri', 'guide___welcome_to_kavri.kavri.json'],
    ['My Notes 2024', 'my_notes_2024.kavri.json'],
    ['élan', '_lan.kavri.json'],
    ['😀', '__.kavri.json'],
    ['', '.kavri.json'],
  ])('offers %j as %j', (title, name) => {
    expect(defaultSessionFileName(title)).toBe(name)
    expect(sessionFileStem(title) + '.kavri.json').toBe(name)
  })
})

describe('refusals', () => {
  it.each([
    ['not JSON', '{"version": 1,', ERR_NOT_JSON],
    ['empty file', '', ERR_NOT_JSON],
    ['version as text', file({ version: '1' }), ERR_NOT_EXPORT],
    ['version 2', file({ version: 2 }), ERR_NOT_EXPORT],
    ['a list', '[]', ERR_NOT_EXPORT],
    ['null', 'null', ERR_NOT_EXPORT],
    ['no session', file({ session: undefined }), ERR_NOT_EXPORT],
    ['session 0', file({ session: 0 }), ERR_NOT_EXPORT],
    ['session empty text', file({ session: '' }), ERR_NOT_EXPORT],
    ['atoms not a list', file({ atoms: {} }), ERR_NOT_EXPORT],
    ['session a text', file({ session: 'abc' }), ERR_SESSION],
    ['session id a number', file({ session: { id: 1, title: 'T' } }), ERR_SESSION],
    ['session without title', file({ session: { id: 's' } }), ERR_SESSION],
    ['atom null', file({ atoms: [null] }), ERR_ATOMS],
    ['atom without parent_id', file({ atoms: [atom({ parent_id: undefined })] }), ERR_ATOMS],
    ['atom parent_id a number', file({ atoms: [atom({ parent_id: 3 })] }), ERR_ATOMS],
    ['atom body missing', file({ atoms: [atom(), atom({ id: 'b', body: undefined })] }), ERR_ATOMS],
    ['links null', file({ skiaLinks: null }), ERR_LINKS],
    ['links an object', file({ skiaLinks: {} }), ERR_LINKS],
    ['link element null', file({ skiaLinks: [null] }), ERR_LINKS],
    ['link without an end', file({ skiaLinks: [{ id: 'l', from_id: 'a' }] }), ERR_LINKS],
  ])('%s is refused', (_name, text, message) => {
    expect(() => read(text)).toThrow(message)
  })

  it('checks in order: a bad session is reported before bad atoms', () => {
    expect(() => read(file({ session: { id: 1 }, atoms: [null], skiaLinks: null }))).toThrow(ERR_SESSION)
  })

  it('accepts a byte-order mark and decodes bytes with replacement characters', () => {
    expect(read('\uFEFF' + file()).session.title).toBe('T')
    const bytes = new TextEncoder().encode('\uFEFF' + file({ session: { id: 's', title: 'x' } }))
    const withBad = new Uint8Array([...bytes.slice(0, -3), 0xff, ...bytes.slice(-3)])
    expect(decodeFileText(bytes)).toBe(file({ session: { id: 's', title: 'x' } }))
    expect(decodeFileText(withBad)).toContain('\uFFFD')
  })
})

describe('reading', () => {
  it('renews every id and takes the import time, keeping what the file says', () => {
    const out = read(file({
      session: { id: 'old', title: 'T', created_at: 1, updated_at: 2, pinned: true, token_count: 42, origin: 'extension', query: null, url: 'https://x', parserMode: 'syntactic', extra: 1 },
      atoms: [atom({ id: 'r' }), atom({ id: 'c', parent_id: 'r', depth: 1, x: 1, y: -2, color: '#A0b1c2' })],
      skiaLinks: [{ id: 'l', from_id: 'r', to_id: 'c', session_id: 'old', note: ' hi ' }],
    }))
    expect(out.session).toEqual({ id: 'new-1', title: 'T', created_at: NOW, updated_at: NOW, pinned: false, token_count: 42, origin: 'extension', query: null, url: 'https://x', parserMode: 'syntactic' })
    expect(out.atoms.map((a) => [a.id, a.parent_id, a.session_id, a.depth])).toEqual([
      ['new-2', null, 'new-1', 0],
      ['new-3', 'new-2', 'new-1', 1],
    ])
    expect(out.atoms[1]).toMatchObject({ x: 1, y: -2, color: '#A0b1c2' })
    expect(out.skiaLinks).toEqual([{ id: 'new-4', from_id: 'new-2', to_id: 'new-3', session_id: 'new-1', note: 'hi' }])
  })

  it('a file without skiaLinks imports with none', () => {
    expect(read(file({ skiaLinks: undefined })).skiaLinks).toEqual([])
  })

  it.each([
    ['token_count text', { token_count: 'x' }, { token_count: 0 }],
    ['token_count negative', { token_count: -3 }, { token_count: 0 }],
    ['token_count missing', { token_count: undefined }, { token_count: 0 }],
    ['origin missing', { origin: undefined }, { origin: 'internal' }],
    ['origin unknown', { origin: 'elsewhere' }, { origin: 'internal' }],
    ['query a number', { query: 5 }, { query: null }],
    ['parserMode unknown', { parserMode: 'magic' }, { parserMode: undefined }],
    ['token_count past any exact count', { token_count: 1e308 }, { token_count: 0 }],
    ['token_count at the largest exact count', { token_count: Number.MAX_SAFE_INTEGER }, { token_count: Number.MAX_SAFE_INTEGER }],
  ])('session: %s is normalised', (_n, over, expected) => {
    const out = read(file({ session: { id: 's', title: 'T', token_count: 1, origin: 'internal', ...over } }))
    const s = out.session as unknown as Record<string, unknown>
    for (const [k, v] of Object.entries(expected)) {
      if (v === undefined) expect(k in s, k).toBe(false)
      else expect(s[k], k).toBe(v)
    }
  })

  it.each([
    ['timestamp missing', { timestamp: undefined }, { timestamp: NOW }],
    ['timestamp text', { timestamp: '12' }, { timestamp: NOW }],
    ['timestamp fractional', { timestamp: 12.6 }, { timestamp: 13 }],
    ['flags as 1 and text', { noise: 1, cluster: 'true', relevant: null, children_parsed: undefined }, { noise: true, cluster: false, relevant: false, children_parsed: false }],
    ['depth negative', { depth: -1 }, { depth: 0 }],
    ['depth text', { depth: '2' }, { depth: 0 }],
    ['raw_content missing', { raw_content: undefined }, { raw_content: '' }],
    ['x text, y huge', { x: '10', y: 1e400 }, { x: undefined, y: undefined }],
    ['x only', { x: 7 }, { x: 7, y: undefined }],
    ['colour not a colour', { color: 'red; background: url(x)' }, { color: undefined }],
    ['colour alpha above 1', { color: 'rgba(1,2,3,1.5)' }, { color: undefined }],
    ['extra members', { unstructured: true, whatever: 1 }, { unstructured: undefined, whatever: undefined }],
    // A place beyond what the canvas shows would put the card where no fit or scroll reaches it.
    ['x and y far beyond the canvas', { x: 1e308, y: -1e308 }, { x: undefined, y: undefined }],
    ['x and y at the edge of the canvas', { x: -PLACE_LIMIT, y: PLACE_LIMIT }, { x: -PLACE_LIMIT, y: PLACE_LIMIT }],
    ['x just past the edge of the canvas', { x: PLACE_LIMIT + 1, y: 3 }, { x: undefined, y: 3 }],
    ['timestamp past any date', { timestamp: 1e308 }, { timestamp: NOW }],
    ['timestamp before any date', { timestamp: -1e308 }, { timestamp: NOW }],
    ['timestamp at the first date', { timestamp: -TIME_LIMIT }, { timestamp: -TIME_LIMIT }],
    ['depth huge', { depth: 1e308 }, { depth: 0 }],
  ])('atom: %s is normalised', (_n, over, expected) => {
    const out = read(file({ atoms: [atom(over)] }))
    const a = out.atoms[0] as unknown as Record<string, unknown>
    for (const [k, v] of Object.entries(expected)) {
      if (v === undefined) expect(k in a, k).toBe(false)
      else expect(a[k], k).toBe(v)
    }
  })

  it('atoms without a timestamp keep the order of the file', () => {
    const out = read(file({ atoms: [atom({ id: 'x', timestamp: undefined }), atom({ id: 'y', timestamp: undefined })] }))
    expect(out.atoms.map((a) => a.timestamp)).toEqual([NOW, NOW + 1])
  })

  it.each([
    ['#1a2B3c', true],
    ['rgba(122,26,26,0.72)', true],
    ['rgba( 0, 0, 255, 1 )', true],
    ['rgba(1,2,3,0)', true],
    ['#abc', false],
    ['rgba(256,0,0,0.5)', false],
    ['rgb(1,2,3)', false],
    ['', false],
    [12, false],
  ])('colour %j is accepted: %s', (c, ok) => {
    expect(isAtomColour(c)).toBe(ok)
  })

  it('agrees with the plain colour pattern on many random short texts', () => {
    const reference = (v: string) => {
      if (/^#[0-9a-fA-F]{6}$/.test(v)) return true
      const m = /^rgba\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d*\.?\d+)\s*\)$/.exec(v)
      return m !== null && [m[1], m[2], m[3]].every((c) => Number(c) <= 255) && Number(m[4]) >= 0 && Number(m[4]) <= 1
    }
    let seed = 7
    const rand = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff), (seed >>> 8) % n)
    const run = (alphabet: string[], max: number) => Array.from({ length: rand(max + 1) }, () => alphabet[rand(alphabet.length)]).join('')
    const pick = (options: string[]) => options[rand(options.length)]
    let accepted = 0
    let refused = 0
    for (let i = 0; i < 20000; i++) {
      const channel = () => run(['0', '1', '2', '5'], 3)
      const alpha = run(['0', '1', '.', ' '], 4)
      const sep = () => pick([',', ',', ',', ' , ', ',,', ''])
      const text =
        rand(10) === 0
          ? '#' + run(['a', 'F', '0', '9', 'g'], 7)
          : pick(['rgba(', 'rgba(', 'rgba(', 'rgba( ', 'rgb(']) + channel() + sep() + channel() + sep() + channel() + sep() +
            alpha + pick([')', ')', ')', ' )', '', ')x'])
      const expected = reference(text)
      expect(isAtomColour(text), JSON.stringify(text)).toBe(expected)
      if (expected) accepted++
      else refused++
    }
    expect(accepted).toBeGreaterThan(300)
    expect(refused).toBeGreaterThan(300)
  }, 30_000)

  // The plain pattern takes over 30 s on each of the refused texts here and so runs into the test's time-out.
  it('stays linear on a long run of alpha digits', () => {
    const digits = '1'.repeat(300_000)
    expect(isAtomColour('rgba(1,1,1,' + digits + 'x')).toBe(false)
    expect(isAtomColour('rgba(1,1,1,0.' + digits + ')')).toBe(true)
    expect(isAtomColour('rgba(1,1,1,' + digits + '.' + digits + ' x')).toBe(false)
  })

  it('duplicate atom ids keep the last record', () => {
    const out = read(file({ atoms: [atom({ id: 'd', title: 'first' }), atom({ id: 'x', parent_id: 'd' }), atom({ id: 'd', title: 'last' })] }))
    expect(out.atoms.map((a) => a.title)).toEqual(['t', 'last'])
    expect(out.atoms[0].parent_id).toBe(out.atoms[1].id)
    expect(new Set(out.atoms.map((a) => a.id)).size).toBe(2)
  })

  it.each([
    ['missing from the file', 0, 'gone'],
    ['empty', 0, ''],
    ['the session id', 0, 's'],
    ['null in the file', 0, null],
  ])('an atom whose parent is %s is a root of depth %s; its child keeps its own depth up to its tree depth', (_n, depth, parent) => {
    const out = read(file({ atoms: [atom({ id: 'a', parent_id: parent, depth: 2 }), atom({ id: 'b', parent_id: 'a', depth: 3 }), atom({ id: 'c', parent_id: 'b', depth: 0 })] }))
    expect(out.atoms.map((a) => [a.parent_id, a.depth])).toEqual([[null, depth], [out.atoms[0].id, 1], [out.atoms[1].id, 0]])
  })

  it.each([
    ['a root', [['r', null, 1e15]], [0]],
    ['a chain', [['r', null, 0], ['c', 'r', 1e15], ['g', 'c', 9]], [0, 1, 2]],
    ['a depth as the app writes it', [['r', null, 0], ['c', 'r', 1], ['g', 'c', 2]], [0, 1, 2]],
    ['a nested reply item at its reply parent\'s depth', [['r', null, 0], ['c', 'r', 1], ['n', 'c', 1]], [0, 1, 1]],
    ['a depth that is no count', [['r', null, 0], ['c', 'r', 1.5], ['g', 'c', -3], ['h', 'g', Number.MAX_SAFE_INTEGER + 2]], [0, 1, 2, 3]],
  ])('depth is the file\'s, clamped to the tree\'s depth: %s', (_n, shape, depths) => {
    const out = read(file({ atoms: (shape as [string, string | null, number][]).map(([id, parent_id, depth]) => atom({ id, parent_id, depth })) }))
    expect(out.atoms.map((a) => a.depth)).toEqual(depths)
  })

  it('self links, duplicate pairs and links with an end that is not an atom of the file are dropped', () => {
    const out = read(file({
      atoms: [atom({ id: 'a' }), atom({ id: 'b' })],
      skiaLinks: [
        { from_id: 'a', to_id: 'a' },
        { from_id: 'a', to_id: 'b', note: '  ' },
        { from_id: 'b', to_id: 'a', note: 'dup' },
        { from_id: 'a', to_id: 'b' },
        { from_id: 'a', to_id: 'elsewhere', note: 7 },
        { from_id: 'elsewhere', to_id: 'b' },
        { from_id: 's', to_id: 'a' },
        { from_id: 'b', to_id: '' },
      ],
    }))
    expect(out.skiaLinks.map((l) => [l.from_id, l.to_id, l.note])).toEqual([['new-2', 'new-3', undefined]])
    expect(out.skiaLinks.every((l) => !('note' in l))).toBe(true)
  })

  it('a file without atoms brings no links, whatever ids they name', () => {
    const out = read(file({
      atoms: [],
      skiaLinks: [
        { id: 'k', from_id: 'atom-of-another-session', to_id: 'another-one', session_id: 's', note: 'n' },
        { id: 'j', from_id: 'guide-welcome-1', to_id: 'guide-welcome-2', session_id: 's' },
      ],
    }))
    expect(out.atoms).toEqual([])
    expect(out.skiaLinks).toEqual([])
  })

  it.each([
    ['self parent', [['a', 'a']]],
    ['two-cycle', [['a', 'b'], ['b', 'a']]],
    ['cycle below a chain', [['r', null], ['x', 'z'], ['y', 'x'], ['z', 'y'], ['leaf', 'y']]],
    ['two cycles', [['a', 'b'], ['b', 'a'], ['c', 'd'], ['d', 'e'], ['e', 'c']]],
  ])('a parent cycle is broken so every atom reaches a root (%s)', (_n, shape) => {
    const atoms: Atom[] = (shape as [string, string | null][]).map(([id, parent]) => makeAtom({ id, parent_id: parent }))
    breakParentCycles(atoms)
    const byId = new Map(atoms.map((a) => [a.id, a]))
    for (const a of atoms) {
      let cur: Atom | undefined = a
      for (let steps = 0; cur && cur.parent_id !== null; steps++) {
        expect(steps).toBeLessThan(atoms.length)
        cur = byId.get(cur.parent_id)
      }
    }
    const file2 = read(file({ atoms: (shape as [string, string | null][]).map(([id, parent]) => atom({ id, parent_id: parent, depth: undefined })) }))
    expect(file2.atoms.filter((a) => a.parent_id === null).length).toBeGreaterThan(0)
    for (const a of file2.atoms) {
      const parent = file2.atoms.find((p) => p.id === a.parent_id)
      expect(a.depth).toBe(parent ? parent.depth + 1 : 0)
    }
    // With depths written, the members whose cycle was broken become roots of depth 0 and the
    // others keep the written depth up to their new depth in the tree.
    const written = read(file({ atoms: (shape as [string, string | null][]).map(([id, parent]) => atom({ id, parent_id: parent, depth: 3 })) }))
    const madeRoots = written.atoms.filter((a, i) => a.parent_id === null && (shape as [string, string | null][])[i][1] !== null)
    expect(madeRoots.length).toBeGreaterThan(0)
    written.atoms.forEach((a, i) => expect(a.depth, (shape as string[][])[i][0]).toBe(Math.min(3, file2.atoms[i].depth)))
    for (const a of madeRoots) expect(a.depth).toBe(0)
  })

  it('breaks a cycle at the member that comes first in the file', () => {
    const atoms = [makeAtom({ id: 'x', parent_id: 'y' }), makeAtom({ id: 'y', parent_id: 'x' })]
    breakParentCycles(atoms)
    expect(atoms.map((a) => a.parent_id)).toEqual([null, 'x'])
  })

  // A big input: it gets more time than the default, which a loaded machine could exceed.
  it('breaks a cycle of many atoms at its first member', () => {
    const n = 300_000
    const start = 1000 // the cycle's members lie at start .. n-1; those before it hang below the cycle
    const atoms: Atom[] = Array.from({ length: n }, (_, i) => makeAtom({ id: `a${i}`, parent_id: `a${i < start ? start + i : i === n - 1 ? start : i + 1}` }))
    atoms.push(makeAtom({ id: 'tail', parent_id: `a${n - 1}` }))
    breakParentCycles(atoms)
    expect(atoms.filter((a) => a.parent_id === null).map((a) => a.id)).toEqual([`a${start}`])
  }, 30_000)

  it('a file Kavri wrote imports unchanged, apart from ids, times and the pin', () => {
    const session = makeSession({ id: 's', title: 'Ünïcode ✓', pinned: true, token_count: 77, origin: 'extension', url: 'https://e', query: null, subtitle: 'sub', parserMode: 'semantic' })
    const atoms = [
      makeAtom({ id: 'r', session_id: 's', title: 'root', raw_content: '<h1>x</h1>', x: -260.25, y: 0, color: '#7a1a1a', cluster: true, children_parsed: true }),
      makeAtom({ id: 'c', session_id: 's', parent_id: 'r', depth: 1, timestamp: 2, noise: true, color: 'rgba(122,26,26,0.72)', relevant: true }),
      makeAtom({ id: 'g', session_id: 's', parent_id: 'c', depth: 2, timestamp: 3, x: 10, y: 20 }),
    ]
    const links = [makeLink({ id: 'l', from_id: 'g', to_id: 'r', session_id: 's', note: 'why' }), makeLink({ id: 'm', from_id: 'c', to_id: 'g', session_id: 's' })]
    const text = serialiseSessionFile(session, atoms, links)
    const out = read(text)
    const back = new Map<string, string>([[out.session.id, 's'], ...out.atoms.map((a, i) => [a.id, atoms[i].id] as [string, string]), ...out.skiaLinks.map((l, i) => [l.id, links[i].id] as [string, string])])
    const again = serialiseSessionFile(
      { ...out.session, created_at: 1000, updated_at: 2000, pinned: true },
      out.atoms,
      out.skiaLinks,
    ).replace(/"new-\d+"/g, (m) => JSON.stringify(back.get(JSON.parse(m))))
    expect(again).toBe(text)
  })
})
