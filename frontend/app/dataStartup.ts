// The data part of the front-end's start-up: open the database (schema on
// first use), seed the guide sessions when due, list the sessions, and open
// one with its atoms and links. The root component runs it once when mounted.
import { loadAtoms, loadSessions, seedGuides } from '../data/db'
import { WELCOME_GUIDE_ID } from '../data/guides'
import type { Session } from '../data/records'
import { useSessionsStore } from '../stores/sessions'
import { useSkiaStore } from '../stores/skia'
import type { AtomsStoreContract } from '../stores/atomsContract'

export interface DataStartupResult {
  /** The guide sessions were seeded in this run. */
  seeded: boolean
  /** The session made active, or null when there is none (or start-up failed before). */
  openedSessionId: string | null
}

/**
 * Runs the guarded data block of start-up. Never throws: a failure is written
 * to the console as "[kavri:init]" with the error, and what was set before it
 * stays.
 */
export async function runDataStartup(atomsStore: AtomsStoreContract): Promise<DataStartupResult> {
  const result: DataStartupResult = { seeded: false, openedSessionId: null }
  try {
    const sessions = useSessionsStore()
    // The user may open or make a session while the database answers: what
    // they chose wins, and start-up then opens none.
    const activeAtStart = sessions.activeSessionId
    result.seeded = await seedGuides()
    sessions.replaceSessions(withSessionsMadeMeanwhile(await loadSessions(), sessions.sessions))
    if (sessions.activeSessionId !== activeAtStart) return result
    const list = sessions.sessions
    const chosen =
      (result.seeded ? list.find((s) => s.id === WELCOME_GUIDE_ID) : undefined) ?? list[0]
    if (!chosen) return result
    sessions.setActive(chosen.id)
    result.openedSessionId = chosen.id
    const atoms = await loadAtoms(chosen.id)
    if (sessions.activeSessionId !== chosen.id) return result
    atomsStore.addLoadedAtoms(atoms)
    atomsStore.resetHistory()
    await useSkiaStore().loadLinks(chosen.id, new Set(atoms.map((a) => a.id)))
  } catch (e) {
    console.error('[kavri:init]', e)
  }
  return result
}

/**
 * The stored sessions, with the sessions already in memory kept: those made
 * while the list was loading come first, and a session both stored and in
 * memory keeps its record from memory (the one the rest of the run holds).
 */
function withSessionsMadeMeanwhile(stored: Session[], inMemory: readonly Session[]): Session[] {
  if (inMemory.length === 0) return stored
  const byId = new Map(inMemory.map((s) => [s.id, s]))
  const storedIds = new Set(stored.map((s) => s.id))
  return [...inMemory.filter((s) => !storedIds.has(s.id)), ...stored.map((s) => byId.get(s.id) ?? s)]
}
