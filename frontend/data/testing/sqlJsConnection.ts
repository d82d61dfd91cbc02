// A SqlConnection over an in-process SQLite (sql.js), for tests and
// benchmarks. It behaves like the host's SQL facility as the front-end sees
// it: one statement per call, values crossing as JSON, each $N bound to the
// N-th value (placeholders may repeat or come in any order), foreign keys and
// recursive triggers on. It records every call so tests can check exactly
// what was sent, and can be told to fail chosen statements: before they run,
// after they ran (the caller hears of a failure the database does not hold),
// or as SQLite ends a transaction on some errors (what the transaction wrote
// so far is rolled back and no transaction stays open).
import initSqlJs, { type SqlJsDatabase, type SqlJsStatic, type Statement } from 'sql.js'
import type { ExecuteResult, SqlConnection, SqlValue } from '../../api/sql'

let sqlJs: Promise<SqlJsStatic> | null = null
function engine(): Promise<SqlJsStatic> {
  if (!sqlJs) sqlJs = initSqlJs()
  return sqlJs
}

/** The error of a failure the test asked for; any other error is a real one. */
export class InjectedFailure extends Error {
  constructor(readonly how: FailureKind) {
    super('injected failure')
    this.name = 'InjectedFailure'
  }
}

/**
 * How a chosen statement fails: `before` it runs (nothing of it is stored),
 * `after` it ran (it is stored, the caller is told it failed), or `ending`
 * the transaction it falls in (the statement does not run, and the open
 * transaction is rolled back by the database itself, as SQLite does on a full
 * disk or an interrupt).
 */
export type FailureKind = 'before' | 'after' | 'ending'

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
  private readonly failures: { which: (s: SentStatement) => boolean; how: FailureKind }[] = []

  /** Makes the next statement for which `which` is true fail, once, in the way `how` says. */
  failNext(which: (s: SentStatement) => boolean = () => true, how: FailureKind = 'before'): void {
    this.failures.push({ which, how })
  }

  /** How many one-off failures asked for have not happened yet. */
  failuresToCome(): number {
    return this.failures.length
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
    if (this.failWhen?.(sent)) throw new InjectedFailure('before')
    const oneOff = this.failures.findIndex((f) => f.which(sent))
    if (oneOff >= 0) {
      const [{ how }] = this.failures.splice(oneOff, 1)
      if (how === 'before') throw new InjectedFailure(how)
      if (how === 'ending') {
        try {
          this.db.run('ROLLBACK')
        } catch {
          // No transaction was open: the statement alone fails.
        }
        throw new InjectedFailure(how)
      }
      this.runStatement(query, values)
      throw new InjectedFailure(how)
    }
    return this.runStatement(query, values)
  }

  private runStatement(query: string, values: SqlValue[]): Record<string, unknown>[] {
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
