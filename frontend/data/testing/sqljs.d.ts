// The small part of sql.js that the test connection uses.
declare module 'sql.js' {
  export interface Statement {
    bind(values?: Record<string, unknown> | unknown[]): boolean
    step(): boolean
    getAsObject(): Record<string, unknown>
    getSQL(): string
    free(): boolean
  }
  export interface SqlJsDatabase {
    run(sql: string, params?: unknown[] | Record<string, unknown>): SqlJsDatabase
    exec(sql: string): { columns: string[]; values: unknown[][] }[]
    prepare(sql: string): Statement
    iterateStatements(sql: string): IterableIterator<Statement>
    getRowsModified(): number
    export(): Uint8Array
    close(): void
  }
  export interface SqlJsStatic {
    Database: new (data?: Uint8Array) => SqlJsDatabase
  }
  export default function initSqlJs(config?: Record<string, unknown>): Promise<SqlJsStatic>
}
