// Loaded into the real page by data-program.perf.ts: the front-end's session
// import with its own stores, over the host's SQL, dialog and file facilities.
// The connection is the page's real one (Database.load) wrapped so that every
// statement sent is counted. Reachable as window.__kavriDataProgramBench.
import { createPinia, setActivePinia } from 'pinia'
import { Database, type ExecuteResult, type SqlConnection, type SqlValue } from '../frontend/api/sql'
import { DB_PATH, loadSessions, setDatabaseOpener } from '../frontend/data/db'
import { importSession } from '../frontend/app/sessionFileIo'
import { PlainAtoms } from '../frontend/stores/testing/plainAtoms'
import { useSessionsStore } from '../frontend/stores/sessions'

/** "INSERT OR REPLACE INTO atoms (...) VALUES ..." is counted as "INSERT OR REPLACE atoms". */
function kindOf(query: string): string {
  const words = query.trim().split(/\s+/)
  const at = words.findIndex((w) => /^(INTO|FROM|UPDATE)$/i.test(w))
  if (at < 0) return words.slice(0, 3).join(' ')
  const verb = /^UPDATE$/i.test(words[at]) ? words.slice(0, at + 1) : words.slice(0, at)
  return [...verb, (words[at + 1] ?? '').replace(/\(.*$/, '')].join(' ')
}

/** Passes every call on to the real connection and counts it by kind, with when the first went out and the last came back. */
class CountingConnection implements SqlConnection {
  executes = 0
  selects = 0
  boundValues = 0
  byKind = new Map<string, number>()
  firstSentAt: number | null = null
  lastDoneAt: number | null = null

  constructor(private readonly inner: SqlConnection) {}

  private async send<T>(query: string, values: SqlValue[] | undefined, call: () => Promise<T>): Promise<T> {
    const kind = kindOf(query)
    this.byKind.set(kind, (this.byKind.get(kind) ?? 0) + 1)
    this.boundValues += values?.length ?? 0
    this.firstSentAt ??= performance.now()
    try {
      return await call()
    } finally {
      this.lastDoneAt = performance.now()
    }
  }

  execute(query: string, values?: SqlValue[]): Promise<ExecuteResult> {
    this.executes++
    return this.send(query, values, () => this.inner.execute(query, values))
  }

  select<T = Record<string, unknown>>(query: string, values?: SqlValue[]): Promise<T[]> {
    this.selects++
    return this.send(query, values, () => this.inner.select<T>(query, values))
  }

  close(): Promise<boolean> {
    return this.inner.close()
  }

  reset() {
    this.executes = this.selects = this.boundValues = 0
    this.byKind.clear()
    this.firstSentAt = this.lastDoneAt = null
  }
}

setActivePinia(createPinia())
const atoms = new PlainAtoms()
let conn: CountingConnection | null = null
setDatabaseOpener(async () => (conn = new CountingConnection(await Database.load(DB_PATH))))

export interface ImportFigures {
  imported: boolean
  ms: number
  /** From the start to the first statement: the dialog, reading the file, checking it, placing the atoms. */
  readMs: number
  /** From the first statement sent to the last one answered. */
  sqlMs: number
  sessionId: string | null
  executes: number
  selects: number
  boundValues: number
  byKind: [string, number][]
  /** Peak JS heap in bytes where the engine tells it (performance.memory); null otherwise. */
  heapBytes: number | null
}

function jsHeapBytes(): number | null {
  const memory = (performance as unknown as { memory?: { usedJSHeapSize?: number } }).memory
  return typeof memory?.usedJSHeapSize === 'number' ? memory.usedJSHeapSize : null
}

;(window as unknown as { __kavriDataProgramBench: unknown }).__kavriDataProgramBench = {
  /**
   * Opens the connection (and runs the schema script, as the running program
   * already has by the time a user imports), then imports the file the open
   * dialog answers with, counting only the import's statements.
   */
  async importTimed(): Promise<ImportFigures> {
    await loadSessions()
    conn!.reset()
    let peak = jsHeapBytes()
    const sample = setInterval(() => {
      const h = jsHeapBytes()
      if (h !== null && (peak === null || h > peak)) peak = h
    }, 10)
    const t0 = performance.now()
    let imported: boolean
    try {
      imported = await importSession(atoms)
    } finally {
      clearInterval(sample)
    }
    const ms = performance.now() - t0
    const after = jsHeapBytes()
    if (after !== null && (peak === null || after > peak)) peak = after
    return {
      imported,
      ms,
      readMs: (conn!.firstSentAt ?? t0) - t0,
      sqlMs: (conn!.lastDoneAt ?? t0) - (conn!.firstSentAt ?? t0),
      sessionId: useSessionsStore().activeSessionId,
      executes: conn!.executes,
      selects: conn!.selects,
      boundValues: conn!.boundValues,
      byKind: [...conn!.byKind],
      heapBytes: peak,
    }
  },
}
