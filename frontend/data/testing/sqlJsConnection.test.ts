import { describe, expect, it } from 'vitest'
import { InjectedFailure, SqlJsConnection, type FailureKind } from './sqlJsConnection'

describe('in-process SQL connection', () => {
  it.each([
    ['in order', 'SELECT $1 AS a, $2 AS b', [1, 'x'], { a: 1, b: 'x' }],
    ['out of order', 'SELECT $2 AS a, $1 AS b', [1, 'x'], { a: 'x', b: 1 }],
    ['reused', 'SELECT $1 AS a, $2 AS b, $1 AS c', ['p', null], { a: 'p', b: null, c: 'p' }],
    ['boolean as integer', 'SELECT $1 AS a', [true], { a: 1 }],
  ])('binds $N to the N-th value (%s)', async (_name, query, values, row) => {
    const conn = await SqlJsConnection.create()
    expect(await conn.select(query, values as never)).toEqual([row])
  })

  it('refuses a placeholder without a value and a second statement', async () => {
    const conn = await SqlJsConnection.create()
    await expect(conn.select('SELECT $2 AS a', [1])).rejects.toThrow('no value for $2')
    await expect(conn.execute('SELECT 1; SELECT 2')).rejects.toThrow('one statement')
  })

  it('enforces foreign keys and reports SQLite errors', async () => {
    const conn = await SqlJsConnection.create()
    await conn.execute('CREATE TABLE p (id TEXT PRIMARY KEY)')
    await conn.execute('CREATE TABLE c (id TEXT, p TEXT REFERENCES p(id))')
    await expect(conn.execute("INSERT INTO c VALUES ('a', 'missing')")).rejects.toThrow(/FOREIGN KEY/)
    await expect(conn.execute('INSERT INTO p VALUES ($1)', [null])).resolves.toMatchObject({ rowsAffected: 1 })
  })

  it.each([
    // how, rows of t afterwards, whether a transaction is still open for the caller's ROLLBACK
    ['before', ['kept'], true],
    ['after', ['kept', 'failed'], true],
    ['ending', [], false],
  ] as const)('a chosen statement fails %s it runs, once', async (how: FailureKind, rows, stillOpen) => {
    const conn = await SqlJsConnection.create()
    await conn.execute('CREATE TABLE t (v TEXT)')
    conn.failNext((s) => s.query.includes("'failed'"), how)
    expect(conn.failuresToCome()).toBe(1)
    await conn.execute('BEGIN')
    await conn.execute("INSERT INTO t VALUES ('kept')")
    const failed = conn.execute("INSERT INTO t VALUES ('failed')")
    await expect(failed).rejects.toBeInstanceOf(InjectedFailure)
    await expect(failed).rejects.toMatchObject({ how, message: 'injected failure' })
    expect(conn.failuresToCome()).toBe(0)
    const inside = conn.rows('SELECT v FROM t ORDER BY rowid').map((r) => r.v)
    expect(inside).toEqual(rows)
    if (stillOpen) await conn.execute('COMMIT')
    else await expect(conn.execute('ROLLBACK')).rejects.toThrow(/no transaction/)
    expect(conn.rows('SELECT v FROM t ORDER BY rowid').map((r) => r.v)).toEqual(rows)
    // Only once: the same statement runs now.
    await conn.execute("INSERT INTO t VALUES ('failed')")
  })
})
