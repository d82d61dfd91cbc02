// Guide sessions: their fixed ids and the records they seed.
import { newAtom, type Atom, type SkiaLink } from './records'
import { GUIDE_SESSIONS, type GuideAtom, type GuideSession } from './guidesData'

export { GUIDE_SESSIONS }

/** The guide version whose sessions the seeding writes; stored in app_meta as text. */
export const GUIDE_VERSION = 2

/** Session ids removed before every seeding: the retired demo and the six guides. */
export const SEEDED_SESSION_IDS = ['demo', ...GUIDE_SESSIONS.map((g) => g.id)]

export const WELCOME_GUIDE_ID = 'guide-welcome'

const pad = (n: number, width: number) => String(n).padStart(width, '0')

export function guideAtomId(guide: number, atom: number): string {
  return `00000002-0000-4000-8000-${pad(guide, 4)}${pad(atom, 8)}`
}

export function guideLinkId(guide: number, link: number): string {
  return `00000003-0000-4000-8000-${pad(guide, 4)}${pad(link, 8)}`
}

function depthOf(guide: GuideSession, atom: GuideAtom): number {
  let depth = 0
  let parent = atom.parent
  while (parent !== null) {
    depth++
    const p = guide.atoms.find((a) => a.n === parent)
    if (!p || depth > guide.atoms.length) break
    parent = p.parent
  }
  return depth
}

/** The atoms one guide stores, stamped with the seeding time. */
export function guideAtoms(guide: GuideSession, now: number): Atom[] {
  return guide.atoms.map((a) => {
    const atom = newAtom({
      id: guideAtomId(guide.no, a.n),
      session_id: guide.id,
      title: a.title,
      body: a.body,
      parent_id: a.parent === null ? null : guideAtomId(guide.no, a.parent),
      timestamp: now + a.n,
      depth: depthOf(guide, a),
      children_parsed: true,
      x: a.x,
      y: a.y,
      cluster: a.cluster === true,
    })
    if (a.color !== undefined) atom.color = a.color
    return atom
  })
}

export function guideLinks(guide: GuideSession): SkiaLink[] {
  return guide.links.map((l) => {
    const link: SkiaLink = {
      id: guideLinkId(guide.no, l.n),
      from_id: guideAtomId(guide.no, l.from),
      to_id: guideAtomId(guide.no, l.to),
      session_id: guide.id,
    }
    if (l.note !== undefined) link.note = l.note
    return link
  })
}
