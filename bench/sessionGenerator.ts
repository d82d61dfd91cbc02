// Generated sessions for the data benchmarks: a tree of atoms (each hangs under an
// earlier one) with cross links between distinct pairs. Deterministic, so runs compare.
import type { Atom, Session, SkiaLink } from '../frontend/data/records'

/** Deterministic pseudo-random numbers in [0, 1). */
export function rng(seed: number) {
  return () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32)
}

export function generateSession(nAtoms: number, nLinks: number, sessionId = 'bench', seed = 7) {
  const rand = rng(seed)
  const session: Session = {
    id: sessionId, title: 'Bench session', created_at: 1, updated_at: 1, pinned: false,
    token_count: 1234, origin: 'internal', query: 'how things relate', url: null, subtitle: null, parserMode: 'ai',
  }
  const atoms: Atom[] = []
  for (let i = 0; i < nAtoms; i++) {
    const parent = i === 0 ? null : atoms[Math.floor(rand() * i)]
    atoms.push({
      id: `atom-${i}`, title: `Atom ${i}`, body: 'Body text '.repeat(20), parent_id: parent ? parent.id : null,
      session_id: sessionId, timestamp: 1000 + i, noise: i % 17 === 0, depth: parent ? parent.depth + 1 : 0,
      raw_content: '', children_parsed: true, x: Math.round(rand() * 10000), y: Math.round(rand() * 10000),
      ...(i % 5 === 0 ? { color: 'rgba(122,26,26,0.72)' } : {}), cluster: i % 97 === 0, relevant: i % 11 === 0,
    })
  }
  const links = crossLinks(atoms, nLinks, sessionId, rand)
  return { session, atoms, links }
}

/** Cross links between distinct pairs of atoms. */
export function crossLinks(atoms: readonly Atom[], nLinks: number, sessionId: string, rand: () => number): SkiaLink[] {
  const n = atoms.length
  const links: SkiaLink[] = []
  const seen = new Set<string>()
  while (links.length < nLinks) {
    const a = Math.floor(rand() * n)
    const b = Math.floor(rand() * n)
    const key = a < b ? `${a}:${b}` : `${b}:${a}`
    if (a === b || seen.has(key)) continue
    seen.add(key)
    links.push({
      id: `${sessionId}-link${links.length}`,
      from_id: atoms[a].id,
      to_id: atoms[b].id,
      session_id: sessionId,
      ...(links.length % 2 ? { note: 'a note on this link' } : {}),
    })
  }
  return links
}
