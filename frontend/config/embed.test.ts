// The embed step run as the build runs it: node on the script file, from folders whose
// path has a space or is reached through a symbolic link.
import { spawnSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, utimesSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'

const SCRIPT = join(__dirname, 'embed.mjs')

let root: string
beforeEach(() => {
  root = mkdtempSync(join(tmpdir(), 'kavri-embed-'))
})
afterEach(() => {
  rmSync(root, { recursive: true, force: true })
})

/** A source tree in `folder`: the script under config/, a small front-end build under dist/. */
function makeTree(folder: string): { script: string; dist: string; files: Record<string, string> } {
  mkdirSync(join(folder, 'config'), { recursive: true })
  mkdirSync(join(folder, 'dist', 'assets'), { recursive: true })
  const script = join(folder, 'config', 'embed.mjs')
  copyFileSync(SCRIPT, script)
  const files: Record<string, string> = {
    'index.html': '<!doctype html><html lang="en"><body><div id="app"></div></body></html>',
    'assets/index-abc12345.js': `console.log(${JSON.stringify(folder)})`,
    'assets/event-def67890.js': 'export const listen = () => {}',
  }
  for (const [path, text] of Object.entries(files)) writeFileSync(join(folder, 'dist', path), text)
  return { script, dist: join(folder, 'dist'), files }
}

function runEmbed(args: string[], cwd: string) {
  return spawnSync(process.execPath, args, { cwd, encoding: 'utf8' })
}

const hashOf = (text: string) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`

// Each case starts node a few times; a loaded machine can take seconds for that.
describe('the embed step', { timeout: 60_000 }, () => {
  it.each([
    ['a folder with a space in its path', { space: true, link: false, relative: false }],
    ['a symbolic link to the folder', { space: false, link: true, relative: false }],
    ['a symbolic link with a space, run by relative paths', { space: true, link: true, relative: true }],
  ])('writes the table when run from %s', (_label, how) => {
    const real = join(root, how.space ? 'with space' : 'plain')
    const { files } = makeTree(real)
    const reached = how.link ? join(root, how.space ? 'link with space' : 'link') : real
    if (how.link) symlinkSync(real, reached)
    const out = join(reached, 'out dir', 'embedded_files.cpp')
    mkdirSync(join(reached, 'out dir'))
    const args = how.relative
      ? [join('config', 'embed.mjs'), 'dist', join('out dir', 'embedded_files.cpp')]
      : [join(reached, 'config', 'embed.mjs'), join(reached, 'dist'), out]

    const result = runEmbed(args, reached)

    expect(result.stderr).toBe('')
    expect(result.status).toBe(0)
    const table = readFileSync(out, 'utf8')
    for (const path of Object.keys(files)) expect(table).toContain(`{"/${path}", {f`)
    // Script hashes in the order of their paths: the event module sorts first.
    expect(table).toContain(
      `return {"${hashOf(files['assets/event-def67890.js'])}", "${hashOf(files['assets/index-abc12345.js'])}"}`,
    )
    expect(runEmbed([...args.slice(0, 1), '--check', ...args.slice(1)], reached).status).toBe(0)
  })

  it('fails loudly when the front-end build is missing', () => {
    const { script } = makeTree(join(root, 'tree'))
    const result = runEmbed([script, join(root, 'no such dist'), join(root, 'out.cpp')], root)
    expect(result.status).not.toBe(0)
    expect(result.stderr).toContain('no front-end build')
    expect(existsSync(join(root, 'out.cpp'))).toBe(false)
  })

  it.each([
    ['missing', (_out: string, _dist: string) => undefined, 'is missing'],
    [
      'older than the front-end build',
      (out: string, dist: string) => {
        writeFileSync(out, '// an earlier table\n')
        const past = new Date(Date.now() - 60_000)
        utimesSync(out, past, past)
        writeFileSync(join(dist, 'assets', 'index-abc12345.js'), 'console.log("rebuilt")')
      },
      'older than the front-end build',
    ],
  ])('the check fails when the table is %s', (_label, prepare, message) => {
    const { script, dist } = makeTree(join(root, 'tree'))
    const out = join(root, 'embedded_files.cpp')
    prepare(out, dist)
    const result = runEmbed([script, '--check', dist, out], root)
    expect(result.status).not.toBe(0)
    expect(result.stderr).toContain(message)
  })

  it('a table written after the build passes the check, and a rebuild of the front-end makes it fail', () => {
    const { script, dist } = makeTree(join(root, 'tree'))
    const out = join(root, 'embedded_files.cpp')
    expect(runEmbed([script, dist, out], root).status).toBe(0)
    expect(runEmbed([script, '--check', dist, out], root).status).toBe(0)
    const future = new Date(Date.now() + 60_000)
    utimesSync(join(dist, 'index.html'), future, future)
    expect(runEmbed([script, '--check', dist, out], root).status).not.toBe(0)
    // Embedding again brings the table up to date, even though its text does not change.
    const before = readFileSync(out, 'utf8')
    utimesSync(join(dist, 'index.html'), new Date(), new Date())
    expect(runEmbed([script, dist, out], root).status).toBe(0)
    expect(readFileSync(out, 'utf8')).toBe(before)
    expect(runEmbed([script, '--check', dist, out], root).status).toBe(0)
  })
})
