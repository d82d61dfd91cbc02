// Embeds the front-end build into the program: every file of the build output as a
// brotli stream (22-bit window), with the script hashes the page policy lists.
//   node embed.mjs <dist dir> <output .cpp>          writes the table
//   node embed.mjs --check <dist dir> <output .cpp>  fails unless the table exists and
//                                                    is not older than any file of the build
// The script does its work whenever it is run; it is never imported.
import { createHash } from 'node:crypto'
import { readdirSync, readFileSync, renameSync, statSync, writeFileSync, existsSync } from 'node:fs'
import { join, relative, sep } from 'node:path'
import { brotliCompressSync, constants } from 'node:zlib'

const args = process.argv.slice(2)
const checkOnly = args[0] === '--check'
const [distDir, outFile] = checkOnly ? args.slice(1) : args
if (!distDir || !outFile) {
  console.error('usage: node embed.mjs [--check] <dist dir> <output .cpp>')
  process.exit(2)
}

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name)
    return statSync(full).isDirectory() ? walk(full) : [full]
  })
}

/** The CSP hash source of a script's exact bytes. */
function hashSource(bytes) {
  return `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`
}

/** Hash sources of the inline scripts of an HTML page, in document order. */
function inlineScriptHashes(html) {
  const out = []
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi
  for (let m; (m = re.exec(html)); ) {
    if (/\bsrc\s*=/i.test(m[1])) continue
    out.push(hashSource(Buffer.from(m[2], 'utf8')))
  }
  return out
}

function cString(bytes) {
  // Octal escapes of three digits never run into the next character.
  let s = ''
  let line = ''
  for (const b of bytes) {
    line += b >= 0x20 && b < 0x7f && b !== 0x22 && b !== 0x5c && b !== 0x3f ? String.fromCharCode(b) : '\\' + b.toString(8).padStart(3, '0')
    if (line.length > 120) {
      s += `    "${line}"\n`
      line = ''
    }
  }
  if (line || !s) s += `    "${line}"\n`
  return s
}

function main() {
  if (!existsSync(distDir)) throw new Error(`no front-end build at ${distDir}`)
  const files = walk(distDir)
    .map((full) => ({ full, path: '/' + relative(distDir, full).split(sep).join('/') }))
    .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0))
  if (!files.some((f) => f.path === '/index.html')) throw new Error('the front-end build has no /index.html')

  const globalHashes = []
  const pageHashes = []
  let arrays = ''
  let table = ''
  files.forEach((f, i) => {
    const plain = readFileSync(f.full)
    const packed = brotliCompressSync(plain, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: 11,
        [constants.BROTLI_PARAM_LGWIN]: 22,
        [constants.BROTLI_PARAM_SIZE_HINT]: plain.length,
      },
    })
    arrays += `// ${f.path}: ${plain.length} bytes plain, ${packed.length} compressed\nconst unsigned char f${i}[${packed.length + 1}] =\n${cString(packed)};\n`
    table += `    {${JSON.stringify(f.path)}, {f${i}, ${packed.length}}},\n`
    if (/\.(m?js)$/.test(f.path)) globalHashes.push(hashSource(plain))
    if (/\.html$/.test(f.path)) pageHashes.push({ path: f.path, hashes: inlineScriptHashes(plain.toString('utf8')) })
  })

  const strList = (xs) => xs.map((x) => `${JSON.stringify(x)}`).join(', ')
  const out = `// Generated from the front-end build by frontend/config/embed.mjs. Do not edit.
#include "embedded_files.h"

namespace kavri::config {
namespace {
${arrays}
const platform::EmbeddedFile kFiles[] = {
${table}};
}  // namespace

std::span<const platform::EmbeddedFile> embedded_files() { return kFiles; }

std::vector<std::string> global_script_hashes() { return {${strList(globalHashes)}}; }

std::map<std::string, std::vector<std::string>> page_script_hashes() {
    return {${pageHashes.map((p) => `{${JSON.stringify(p.path)}, {${strList(p.hashes)}}}`).join(', ')}};
}

}  // namespace kavri::config
`
  // Always written (also when unchanged), so the table is never older than the build it
  // came from; written beside and renamed, so a failed run leaves no half-written table.
  const partial = `${outFile}.partial`
  writeFileSync(partial, out)
  renameSync(partial, outFile)
}

/** Fails unless the table exists and is at least as new as every file of the build. */
function check() {
  if (!existsSync(distDir)) throw new Error(`no front-end build at ${distDir}`)
  if (!existsSync(outFile)) throw new Error(`the embedded front-end table ${outFile} is missing`)
  const tableTime = statSync(outFile).mtimeMs
  const newer = walk(distDir).filter((f) => statSync(f).mtimeMs > tableTime)
  if (newer.length > 0) {
    throw new Error(
      `the embedded front-end table ${outFile} is older than the front-end build (${newer.length} newer file(s), e.g. ${newer[0]})`,
    )
  }
}

try {
  if (checkOnly) check()
  else main()
} catch (e) {
  console.error(`embed: ${e.message}`)
  process.exit(1)
}
