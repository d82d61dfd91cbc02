// Cross links ("Skia") between two atoms of a session. Each change is made in
// memory first, then written through the database layer, the write started at
// once; a failed write reaches the caller and leaves the memory change in
// place, and every link in memory is written again after it (links deleted
// meanwhile are deleted again), so the database ends as the screen shows it.
// Links follow their atoms through undo and redo (`followAtoms`).
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { v4 as uuidv4 } from 'uuid'
import type { SkiaLink } from '../data/records'
import { deleteSkiaLink, loadSkiaLinks, saveSkiaLink, updateSkiaLinkNote, writeLinksWhole } from '../data/db'
import { useSaveStatusStore } from './saveStatus'
import { useSessionsStore } from './sessions'
import { createDeletionLedger, logFailure, rewriteAfterFailure } from './storedWrites'

/** True when the list holds a link of the session between the two atoms, in either direction. */
export function hasLinkBetween(links: readonly SkiaLink[], a: string, b: string, sessionId: string): boolean {
  return links.some(
    (l) => l.session_id === sessionId && ((l.from_id === a && l.to_id === b) || (l.from_id === b && l.to_id === a)),
  )
}

export const useSkiaStore = defineStore('skia', () => {
  const links = ref<SkiaLink[]>([])
  const linkSourceId = ref<string | null>(null)
  const sessions = useSessionsStore()

  const sessionLinks = computed(() => links.value.filter((l) => l.session_id === sessions.activeSessionId))

  /** Links taken out of memory whose deletion may not have reached the database. */
  const deleting = createDeletionLedger()

  /**
   * Links whose last write failed, until a write of every link stores them:
   * a session opened again keeps them as memory holds them and writes them
   * again, whatever the database gave.
   */
  const unstored = new Map<string, SkiaLink>()

  const rewriteOnFailure = rewriteAfterFailure(async (atTurn) => {
    let removed: string[] = []
    let turn = 0
    let written: SkiaLink[] = []
    await writeLinksWhole(() => {
      atTurn()
      const held = new Set(links.value.map((l) => l.id))
      ;({ ids: removed, turn } = deleting.pending((id) => held.has(id)))
      written = links.value.map((l) => ({ ...l }))
      return { removed, links: written }
    })
    deleting.storedUpTo(removed, turn)
    for (const l of written) unstored.delete(l.id)
  }, '[kavri:skia] saveSkiaLink', useSaveStatusStore().reporter('links'))

  /** Watches a link write: when it fails, every link is written after it, and the link (if given) counts as unstored. */
  function watched<T>(write: Promise<T>, link?: SkiaLink): Promise<T> {
    if (link) write.catch(() => unstored.set(link.id, link))
    return rewriteOnFailure(write)
  }

  /** Deletes a link taken out of memory. */
  function deleteStored(id: string): Promise<void> {
    unstored.delete(id)
    const turn = deleting.note([id])
    return watched(deleteSkiaLink(id)).then(() => deleting.stored([id], turn))
  }

  function setLinkSource(id: string | null) {
    linkSourceId.value = id
  }

  /** Links two different atoms, unless the pair is linked already (either way round). */
  async function createLink(fromId: string, toId: string, sessionId: string): Promise<void> {
    if (fromId === toId) return
    if (hasLinkBetween(links.value, fromId, toId, sessionId)) return
    const link: SkiaLink = { id: uuidv4(), from_id: fromId, to_id: toId, session_id: sessionId }
    links.value.push(link)
    await watched(saveSkiaLink(link), links.value[links.value.length - 1])
  }

  /** Sets the note, trimmed; a note of only white space is removed (stored as NULL). */
  async function updateLinkNote(id: string, text: string): Promise<void> {
    const link = links.value.find((l) => l.id === id)
    if (!link) return
    const note = text.trim()
    if (note === '') delete link.note
    else link.note = note
    await watched(updateSkiaLinkNote(id, note), link)
  }

  /** Links the user deleted: an undo never brings them back. */
  const deletedByUser = new Set<string>()

  async function deleteLink(id: string): Promise<void> {
    deletedByUser.add(id)
    links.value = links.value.filter((l) => l.id !== id)
    await deleteStored(id)
  }

  /**
   * Makes the links follow the atoms an undo or redo put on the map (`onMap`,
   * the ids of every atom there) and took off it (`leaving`): the links of the
   * session with an end that leaves go; the links given in `back` (which went
   * away with atoms now back) return, notes included, when both their atoms
   * are on the map, unless the user deleted them or linked the two atoms again
   * meanwhile. Memory changes at once; the writes are started in that order
   * and their failures logged. Returns the links that went (copies).
   */
  function followAtoms(
    back: readonly SkiaLink[],
    sessionId: string,
    onMap: ReadonlySet<string>,
    leaving: ReadonlySet<string>,
  ): SkiaLink[] {
    const both = (l: SkiaLink) => onMap.has(l.from_id) && onMap.has(l.to_id)
    const goes = (l: SkiaLink) => l.session_id === sessionId && (leaving.has(l.from_id) || leaving.has(l.to_id))
    const gone = links.value.filter(goes).map((l) => ({ ...l }))
    const kept = links.value.filter((l) => !goes(l))
    const returning: SkiaLink[] = []
    for (const l of back) {
      if (l.session_id !== sessionId || deletedByUser.has(l.id) || !both(l)) continue
      if (kept.some((k) => k.id === l.id) || hasLinkBetween(kept, l.from_id, l.to_id, sessionId)) continue
      const link = { ...l }
      kept.push(link)
      returning.push(link)
    }
    if (gone.length === 0 && returning.length === 0) return []
    links.value = kept
    for (const l of gone) deleteStored(l.id).catch(logFailure('[kavri:skia] deleteSkiaLink'))
    for (const l of returning) watched(saveSkiaLink(l), l).catch(logFailure('[kavri:skia] saveSkiaLink'))
    return gone
  }

  /** Deletes the atom's links: out of memory at once, their deletes started together and run one after the other. */
  async function deleteLinksForAtom(atomId: string): Promise<void> {
    const gone = links.value.filter((l) => l.from_id === atomId || l.to_id === atomId)
    if (gone.length === 0) return
    links.value = links.value.filter((l) => l.from_id !== atomId && l.to_id !== atomId)
    await Promise.all(gone.map((l) => deleteStored(l.id)))
  }

  /**
   * Replaces the session's links with those stored. With a non-empty set of
   * the session's atom ids, links with an end outside it are left out and
   * deleted from the database; when such a delete fails, loadLinks fails with
   * its error, and the write of every link that follows a failed write deletes
   * them again. A link made, changed or deleted in memory while the links were
   * being read stays as memory has it: its write comes after the read. So does
   * what the database may not hold (a link whose write failed, even when the
   * session's links were cleared from memory for the read, or whose deletion
   * is not stored yet): it is written, or deleted, again after the read.
   */
  async function loadLinks(sessionId: string, atomIds?: ReadonlySet<string>): Promise<void> {
    const notesThen = new Map(links.value.filter((l) => l.session_id === sessionId).map((l) => [l.id, l.note]))
    const loaded = await loadSkiaLinks(sessionId)
    const prune = atomIds !== undefined && atomIds.size > 0
    const outside = (l: SkiaLink) => prune && (!atomIds.has(l.from_id) || !atomIds.has(l.to_id))
    const stale = loaded.filter(outside)
    const staleIds = new Set(stale.map((l) => l.id))
    const now = links.value.filter((l) => l.session_id === sessionId)
    const nowIds = new Set(now.map((l) => l.id))
    const changed = now.filter((l) => !notesThen.has(l.id) || notesThen.get(l.id) !== l.note || unstored.has(l.id))
    const unstoredBack = [...unstored.values()].filter((l) => l.session_id === sessionId && !nowIds.has(l.id) && !outside(l))
    const held = new Set([...nowIds, ...unstoredBack.map((l) => l.id)])
    const deletingIds = new Set(deleting.pending((id) => held.has(id)).ids)
    const undeleted = loaded.filter((l) => deletingIds.has(l.id) && !staleIds.has(l.id))
    const memoryWins = new Set([
      ...changed.map((l) => l.id),
      ...[...notesThen.keys()].filter((id) => !nowIds.has(id)),
      ...unstoredBack.map((l) => l.id),
      ...undeleted.map((l) => l.id),
    ])
    const stored = loaded.filter((l) => !staleIds.has(l.id) && !memoryWins.has(l.id))
    links.value = [...links.value.filter((l) => l.session_id !== sessionId), ...stored, ...changed, ...unstoredBack]
    for (const l of [...changed, ...unstoredBack]) {
      if (!unstored.has(l.id)) continue
      watched(saveSkiaLink(l), l)
        .then(() => unstored.delete(l.id))
        .catch(logFailure('[kavri:skia] saveSkiaLink'))
    }
    for (const l of undeleted) deleteStored(l.id).catch(logFailure('[kavri:skia] deleteSkiaLink'))
    await Promise.all(stale.map((l) => deleteStored(l.id)))
  }

  /** Shows links just stored for a session in place of those in memory. */
  function showStoredLinks(sessionId: string, list: readonly SkiaLink[]): void {
    links.value = [...links.value.filter((l) => l.session_id !== sessionId), ...list.map((l) => ({ ...l }))]
  }

  function clearSession(sessionId: string) {
    links.value = links.value.filter((l) => l.session_id !== sessionId)
  }

  return {
    links,
    linkSourceId,
    sessionLinks,
    setLinkSource,
    createLink,
    updateLinkNote,
    deleteLink,
    deleteLinksForAtom,
    followAtoms,
    loadLinks,
    showStoredLinks,
    clearSession,
  }
})
