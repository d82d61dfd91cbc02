// Session-file import through the real program (not a test): a generated
// 5,000-atom, 500-link ".kavri.json" is picked in the open dialog and imported
// by the front-end's own code inside the real window, over the host's SQL,
// dialog and file facilities. Prints the time, the SQL statements sent and the
// peak JS heap where the engine tells it, as the median of a few runs on fresh
// profiles. Asserts nothing about speed; a run whose import did not store the
// whole session fails, so no figure comes from a failed import.
// Run by bench/data-program.sh (inside scripts/test-env.sh).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { it } from 'vitest'
import { type App, freshProfile, launch } from '../tests/e2e/harness'
import { pageBundle } from '../tests/e2e/pageBundle'
import { serialiseSessionFile } from '../frontend/data/sessionFile'
import { generateSession } from './sessionGenerator'
import type { ImportFigures } from './data-program.page'
import { median, summary, webProcessMemoryKiB } from './benchFigures'

const RUNS = Number(process.env.BENCH_RUNS ?? 3)
const ATOMS = 5000
const LINKS = 500
const tag = '[bench:data-program]'



/** The session file of a generated tree of nAtoms atoms with nLinks cross links. */
function generate(nAtoms: number, nLinks: number): string {
  const { session, atoms, links } = generateSession(nAtoms, nLinks, 'program-bench', 11)
  return serialiseSessionFile(session, atoms, links)
}

/** The in-page part as one script. */
const pageScript = () => pageBundle('bench/data-program.page.ts', 'kavriDataProgramBench')

interface RunFigures extends ImportFigures {
  webPeakKiB: number | null
}

async function oneRun(script: string, file: string, dir: string, run: number): Promise<RunFigures> {
  const answers = join(dir, `answers-${run}.txt`)
  writeFileSync(answers, file + '\n')
  let app: App | undefined
  try {
    app = await launch({ profile: freshProfile(), env: { KAVRI_TEST_DIALOG_ANSWERS: answers } })
    // The page's own start-up opens kavri.db and seeds the guides first.
    await app.waitFor('[data-started="true"]', 30_000)
    await app.execute(script)
    const figures = await app.execute<ImportFigures>('return await window.__kavriDataProgramBench.importTimed()')
    if (!figures.imported || !figures.sessionId) throw new Error(`run ${run}: the import did not happen: ${JSON.stringify(figures)}`)

    // What is stored under the new session, read back through the host's own SQL.
    const db = await app.invoke<string>('plugin:sql|load', { db: 'sqlite:kavri.db' })
    const q = (query: string) =>
      app!.invoke<Record<string, number>[]>('plugin:sql|select', { db, query, values: [figures.sessionId] })
    const [stored] = await q(
      `SELECT (SELECT count(*) FROM atoms WHERE session_id = $1) AS atoms,
              (SELECT count(*) FROM atoms WHERE session_id = $1 AND parent_id IS NULL) AS roots,
              (SELECT count(*) FROM skia_links l JOIN atoms f ON f.id = l.from_id JOIN atoms t ON t.id = l.to_id
                WHERE l.session_id = $1 AND f.session_id = $1 AND t.session_id = $1) AS links,
              (SELECT count(*) FROM sessions WHERE id = $1) AS sessions`,
    )
    if (stored.atoms !== ATOMS || stored.links !== LINKS || stored.roots !== 1 || stored.sessions !== 1) {
      throw new Error(`run ${run}: the import stored ${JSON.stringify(stored)}; expected ${ATOMS} atoms in one tree and ${LINKS} links`)
    }
    return { ...figures, webPeakKiB: webProcessMemoryKiB(app.driver.pid!, 'VmHWM') }
  } finally {
    if (app) {
      await app.close()
      rmSync(app.profile.dir, { recursive: true, force: true })
    }
  }
}

it(`import of a ${ATOMS}-atom, ${LINKS}-link session file through the real program`, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'kavri-data-program-'))
  try {
    const file = join(dir, 'program_bench.kavri.json')
    const text = generate(ATOMS, LINKS)
    writeFileSync(file, text)
    const script = await pageScript()
    console.log(`${tag} file ${(Buffer.byteLength(text) / 2 ** 20).toFixed(2)} MiB: ${ATOMS} atoms, ${LINKS} links; ${RUNS} runs, fresh profile each`)

    const runs: RunFigures[] = []
    for (let run = 1; run <= RUNS; run++) {
      const r = await oneRun(script, file, dir, run)
      runs.push(r)
      const heap = r.heapBytes === null ? 'JS heap n/a' : `JS heap peak ${(r.heapBytes / 2 ** 20).toFixed(1)} MiB`
      const rss = r.webPeakKiB === null ? '' : `, web process peak RSS ${(r.webPeakKiB / 1024).toFixed(0)} MiB`
      console.log(`${tag} run ${run}: ${r.ms.toFixed(0)} ms (read ${r.readMs.toFixed(0)}, SQL ${r.sqlMs.toFixed(0)}), ${r.executes + r.selects} statements (${r.executes} execute, ${r.selects} select), ${heap}${rss}; stored and checked`)
    }

    const last = runs[runs.length - 1]
    const heaps = runs.map((r) => r.heapBytes).filter((h): h is number => h !== null)
    const rsses = runs.map((r) => r.webPeakKiB).filter((h): h is number => h !== null)
    console.log(
      [
        `${tag} median of ${RUNS}: import ${median(runs.map((r) => r.ms)).toFixed(0)} ms ` +
          `(dialog, read and check ${median(runs.map((r) => r.readMs)).toFixed(0)} ms, ` +
          `statements ${median(runs.map((r) => r.sqlMs)).toFixed(0)} ms), ` +
          `${median(runs.map((r) => r.executes + r.selects))} SQL statements sent ` +
          `(${median(runs.map((r) => r.executes))} execute, ${median(runs.map((r) => r.selects))} select, ` +
          `${median(runs.map((r) => r.boundValues))} bound values)`,
        heaps.length
          ? `${tag}   peak JS heap ${(median(heaps) / 2 ** 20).toFixed(1)} MiB`
          : `${tag}   peak JS heap: not available (the engine has no performance.memory)`,
        ...(rsses.length ? [`${tag}   web process peak RSS ${(median(rsses) / 1024).toFixed(0)} MiB (whole process, from start)`] : []),
        ...last.byKind.map(([k, n]) => `${tag}   ${n} × ${k}`),
      ].join('\n'),
    )
    summary('data-program', `import of a ${ATOMS}-atom session file in the window`, `${median(runs.map((r) => r.ms)).toFixed(0)} ms`, '-', '-')
    if (rsses.length) summary('data-program', 'web process peak resident', `${(median(rsses) / 1024).toFixed(0)} MiB`, '-', '-')
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}, 900_000)
