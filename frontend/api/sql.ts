// The SQL facility: one SQLite database per connection string ("sqlite:kavri.db").
import { invoke } from './core'

export type SqlValue = string | number | boolean | null
export interface ExecuteResult {
  rowsAffected: number
  lastInsertId: number
}

/** What the database layer needs of a connection; tests supply their own. */
export interface SqlConnection {
  execute(query: string, values?: SqlValue[]): Promise<ExecuteResult>
  select<T = Record<string, unknown>>(query: string, values?: SqlValue[]): Promise<T[]>
  close(): Promise<boolean>
}

/** A connection through the host. Values bind to $1, $2, ... by position in the array. */
export class Database implements SqlConnection {
  private constructor(readonly path: string) {}

  static async load(path: string): Promise<Database> {
    const db = await invoke<string>('plugin:sql|load', { db: path })
    return new Database(db)
  }

  execute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
    return invoke<ExecuteResult>('plugin:sql|execute', { db: this.path, query, values })
  }

  select<T = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<T[]> {
    return invoke<T[]>('plugin:sql|select', { db: this.path, query, values })
  }

  close(): Promise<boolean> {
    return invoke<boolean>('plugin:sql|close', { db: this.path })
  }
}
