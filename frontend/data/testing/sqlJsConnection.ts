// A SqlConnection over an in-process SQLite (sql.js), for tests and
// benchmarks. It behaves like the host's SQL facility as the front-end sees
// it: one statement per call, values crossing as JSON, each $N bound to the
// N-th value (placeholders may repeat or come in any order), foreign keys and
// recursive triggers on. It records every call so tests can check exactly
// what was sent, and can be told to fail chosen statements.
import initSqlJs, { type SqlJsDatabase, type SqlJsStatic, type Statement } from 'sql.js'
import type { ExecuteResult, SqlConnection, SqlValue } from '../../api/sql'

let sqlJs: Promise<SqlJsStatic> | null = null
function engine(): Promise<SqlJsStatic> {
  if (!sqlJs) sqlJs = initSqlJs()
  return sqlJs
}

export interface SentStatement {
  kind: 'execute' | 'select'
  query: string
  values: SqlValue[]
}

export class SqlJsConnection implements SqlConnection {
  readonly sent: SentStatement[] = []
  /** When it returns true for a statement, that statement fails instead of running. */
  failWhen: ((s: SentStatement) => boolean) | null = null

  /** One-off failures still to come, in the order they were asked for. */
  private readonly failures: ((s: SentStatement) => boolean)[] = []

  /** Makes the next statement for which `which` is true fail, once. */
  failNext(which: (s: SentStatement) => boolean = () => true): void {
    this.failures.push(which)
  }
  private closed = false

  private constructor(readonly db: SqlJsDatabase) {
    db.run('PRAGMA foreign_keys = ON')
    db.run('PRAGMA recursive_triggers = ON')
  }

  static async create(data?: Uint8Array): Promise<SqlJsConnection> {
    const SQL = await engine()
    return new SqlJsConnection(new SQL.Database(data))
  }

  /** Everything sent so far that was not a transaction control statement. */
  statements(): SentStatement[] {
    return this.sent.filter((s) => !/^(BEGIN|COMMIT|ROLLBACK)\b/.test(s.query))
  }

  async execute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
    await Promise.resolve()
    this.run('execute', query, values)
    const rowsAffected = this.db.getRowsModified()
    const last = this.db.exec('SELECT last_insert_rowid()')
    return { rowsAffected, lastInsertId: Number(last[0]?.values[0]?.[0] ?? 0) }
  }

  async select<T = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<T[]> {
    await Promise.resolve()
    return this.run('select', query, values) as T[]
  }

  async close(): Promise<boolean> {
    this.closed = true
    return true
  }

  /** Plain query for test assertions; not recorded. */
  rows(query: string, params: unknown[] = []): Record<string, unknown>[] {
    const stmt = this.db.prepare(query)
    try {
      stmt.bind(params)
      const out: Record<string, unknown>[] = []
      while (stmt.step()) out.push(stmt.getAsObject())
      return out
    } finally {
      stmt.free()
    }
  }

  private run(kind: SentStatement['kind'], query: string, rawValues: SqlValue[]): Record<string, unknown>[] {
    if (this.closed) throw new Error('database is closed')
    // Values cross the host channel as JSON.
    const values = JSON.parse(JSON.stringify(rawValues ?? [])) as SqlValue[]
    const sent: SentStatement = { kind, query, values }
    this.sent.push(sent)
    if (this.failWhen?.(sent)) throw new Error('injected failure')
    const oneOff = this.failures.findIndex((which) => which(sent))
    if (oneOff >= 0) {
      this.failures.splice(oneOff, 1)
      throw new Error('injected failure')
    }
    const named: Record<string, unknown> = {}
    values.forEach((v, i) => (named[`$${i + 1}`] = typeof v === 'boolean' ? (v ? 1 : 0) : v))
    for (const m of query.matchAll(/\$(\d+)/g)) {
      if (Number(m[1]) > values.length || Number(m[1]) < 1) throw new Error(`no value for $${m[1]}`)
    }
    const it = this.db.iterateStatements(query) as IterableIterator<Statement> & {
      getRemainingSQL(): string
      return?(): unknown
    }
    const first = it.next()
    if (first.done) throw new Error('no statement to run')
    const stmt = first.value
    try {
      if (it.getRemainingSQL().replace(/[;\s]/g, '') !== '') {
        throw new Error('only one statement may be sent at a time')
      }
      stmt.bind(named)
      const out: Record<string, unknown>[] = []
      while (stmt.step()) out.push(stmt.getAsObject())
      return out
    } finally {
      stmt.free()
      it.return?.()
    }
  }
}
