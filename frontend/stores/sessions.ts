// The sessions of the run: the list, which one is active, and each session's
// recent chat history. Memory only: callers that want a change kept write it
// through app/sessionWrites.ts. The chat provider and the token budget are the
// settings' own (stores/settings.ts).
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { v4 as uuidv4 } from 'uuid'
import type { ParserMode, Session } from '../data/records'
import type { ChatMessage } from '../providers/chat'
import { useSettingsStore } from './settings'

/** What a new session takes from its maker besides its title. */
export type NewSessionOptions = Pick<Session, 'origin' | 'query' | 'url' | 'subtitle' | 'parserMode'>

export const CHAT_HISTORY_LIMIT = 20
export const TOKEN_WARNING_RATIO = 0.8

/** The parser mode a session works with: its own, else the one its origin implies. */
export function parserModeFor(session: Session | undefined | null): ParserMode | string {
  if (!session) return 'manual'
  if (typeof session.parserMode === 'string' && session.parserMode !== '') return session.parserMode
  return session.origin === 'internal' ? 'ai' : 'manual'
}

/** Pinned first, then most recently updated; ties keep their order. */
export function sortSessions(list: readonly Session[]): Session[] {
  return [...list].sort((a, b) => Number(b.pinned) - Number(a.pinned) || b.updated_at - a.updated_at)
}

export const useSessionsStore = defineStore('sessions', () => {
  const sessions = ref<Session[]>([])
  const activeSessionId = ref<string | null>(null)
  const chatHistories = ref<Record<string, ChatMessage[]>>({})
  const settings = useSettingsStore()

  const find = (id: string) => sessions.value.find((s) => s.id === id)

  const activeSession = computed(() =>
    activeSessionId.value === null ? null : (find(activeSessionId.value) ?? null),
  )
  const sortedSessions = computed(() => sortSessions(sessions.value))
  const tokenWarning = computed(() => {
    const s = activeSession.value
    if (!s) return false
    return s.token_count / settings.tokenBudget >= TOKEN_WARNING_RATIO
  })
  const activeParserMode = computed(() =>
    activeSessionId.value === null ? 'manual' : parserModeOf(activeSessionId.value),
  )

  function ensureHistory(id: string) {
    if (!Object.prototype.hasOwnProperty.call(chatHistories.value, id)) chatHistories.value[id] = []
  }

  /** Replaces the whole list (start-up, with the database's order). */
  function replaceSessions(list: Session[]) {
    sessions.value = [...list]
  }

  function createSession(title: string, options: NewSessionOptions): Session {
    const now = Date.now()
    const session: Session = {
      id: uuidv4(),
      title,
      created_at: now,
      updated_at: now,
      pinned: false,
      token_count: 0,
      origin: options.origin,
    }
    if (options.query !== undefined) session.query = options.query
    if (options.url !== undefined) session.url = options.url
    if (options.subtitle !== undefined) session.subtitle = options.subtitle
    if (options.parserMode !== undefined) session.parserMode = options.parserMode
    sessions.value.unshift(session)
    activeSessionId.value = session.id
    chatHistories.value[session.id] = []
    return find(session.id)!
  }

  function addExistingSession(session: Session) {
    sessions.value.unshift(session)
    activeSessionId.value = session.id
    chatHistories.value[session.id] = []
  }

  function setActive(id: string | null) {
    activeSessionId.value = id
    if (id !== null) ensureHistory(id)
  }

  function getMessages(id: string): ChatMessage[] {
    return (chatHistories.value[id] ?? []).map((m) => ({ role: m.role, content: m.content }))
  }

  function appendMessage(id: string, message: ChatMessage) {
    ensureHistory(id)
    const history = chatHistories.value[id]
    history.push({ role: message.role, content: message.content })
    if (history.length > CHAT_HISTORY_LIMIT) history.splice(0, history.length - CHAT_HISTORY_LIMIT)
  }

  function updateTokenCount(id: string, count: number) {
    const s = find(id)
    if (!s) return
    s.token_count += count
    s.updated_at = Date.now()
  }

  function renameSession(id: string, title: string) {
    const s = find(id)
    if (s) s.title = title
  }

  function setSubtitle(id: string, subtitle: string | null) {
    const s = find(id)
    if (s) s.subtitle = subtitle
  }

  /** Where the session's text came from, and the address of a captured page (null: none). */
  function setOrigin(id: string, origin: Session['origin'], url: string | null) {
    const s = find(id)
    if (!s) return
    s.origin = origin
    s.url = url
  }

  function togglePin(id: string) {
    const s = find(id)
    if (s) s.pinned = !s.pinned
  }

  function parserModeOf(id: string): ParserMode | string {
    return parserModeFor(find(id))
  }

  function setParserMode(id: string, mode: ParserMode | string) {
    const s = find(id)
    if (s) s.parserMode = mode
  }

  function deleteSession(id: string) {
    const index = sessions.value.findIndex((s) => s.id === id)
    if (index < 0) return
    sessions.value.splice(index, 1)
    delete chatHistories.value[id]
    if (activeSessionId.value === id) activeSessionId.value = sessions.value[0]?.id ?? null
  }

  return {
    sessions,
    activeSessionId,
    chatHistories,
    activeSession,
    sortedSessions,
    tokenWarning,
    activeParserMode,
    replaceSessions,
    createSession,
    addExistingSession,
    setActive,
    getMessages,
    appendMessage,
    updateTokenCount,
    renameSession,
    setSubtitle,
    setOrigin,
    togglePin,
    parserModeOf,
    setParserMode,
    deleteSession,
  }
})
