// Test-time signing keys (Debian's minisign tool), a local certificate authority (openssl)
// and an HTTPS update service on loopback for the update tests. Nothing secret is kept:
// every key is made in a temporary folder for one run.
import { execFileSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { chmodSync, copyFileSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { createServer as createHttpsServer, type Server as HttpsServer } from 'node:https'
import { createServer as createHttpServer, type IncomingMessage, type Server as HttpServer, type ServerResponse } from 'node:http'
import type { AddressInfo } from 'node:net'
import { join } from 'node:path'
import { programPath } from './harness'

export interface SigningKey {
  /** Base64 of the whole public key file: the form the host configuration holds. */
  pubkeyBase64: string
  secretFile: string
}

/** A fresh minisign key pair without a password. */
export function makeSigningKey(dir: string, name: string): SigningKey {
  const pub = join(dir, `${name}.pub`)
  const secretFile = join(dir, `${name}.key`)
  execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', secretFile], { stdio: 'ignore' })
  return { pubkeyBase64: readFileSync(pub).toString('base64'), secretFile }
}

/** Signs file with the key; answers the text of the .minisig file. */
export function signFile(key: SigningKey, file: string, options: { legacy?: boolean; trusted?: string } = {}): string {
  const sig = `${file}.minisig`
  execFileSync(
    'minisign',
    ['-S', ...(options.legacy ? ['-l'] : []), '-s', key.secretFile, '-m', file, '-x', sig, '-t', options.trusted ?? 'file:kavri'],
    { stdio: 'ignore' },
  )
  return readFileSync(sig, 'utf8')
}

export interface Certificate {
  key: Buffer
  cert: Buffer
}

export interface Tls extends Certificate {
  caFile: string
}

/** A certificate authority of its own: name.pem and name.key in dir. */
function makeAuthority(dir: string, name: string): void {
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', `${name}.key`, '-out', `${name}.pem`, '-days', '2', '-subj', `/CN=Kavri test ${name}`], { cwd: dir, stdio: 'ignore' })
}

/** A server certificate for the subject alternative names san (e.g. "IP:127.0.0.1"), signed by the authority. */
function issue(dir: string, authority: string, name: string, san: string): Certificate {
  const run = (...args: string[]) => execFileSync('openssl', args, { cwd: dir, stdio: 'ignore' })
  const cn = san.split(',')[0].replace(/^\w+:/, '')
  run('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', `${name}.key`, '-out', `${name}.csr`, '-subj', `/CN=${cn}`)
  writeFileSync(join(dir, `${name}.ext`), `subjectAltName=${san}\n`)
  run('x509', '-req', '-in', `${name}.csr`, '-CA', `${authority}.pem`, '-CAkey', `${authority}.key`, '-CAcreateserial', '-out', `${name}.pem`, '-days', '2', '-extfile', `${name}.ext`)
  return { key: readFileSync(join(dir, `${name}.key`)), cert: readFileSync(join(dir, `${name}.pem`)) }
}

/** A certificate authority and a server certificate for 127.0.0.1 and localhost signed by it. */
export function makeTls(dir: string): Tls {
  makeAuthority(dir, 'ca')
  return { caFile: join(dir, 'ca.pem'), ...issue(dir, 'ca', 'server', 'IP:127.0.0.1,DNS:localhost') }
}

/**
 * Certificates a download from 127.0.0.1 must refuse: one for 127.0.0.1 from an authority
 * the program does not trust, and one from the trusted authority (made by makeTls in the
 * same dir) for another host name only.
 */
export function refusedCertificates(dir: string): { untrusted: Certificate; otherHost: Certificate } {
  makeAuthority(dir, 'stranger-ca')
  return {
    untrusted: issue(dir, 'stranger-ca', 'untrusted', 'IP:127.0.0.1,DNS:localhost'),
    otherHost: issue(dir, 'ca', 'other-host', 'DNS:updates.kavri.invalid'),
  }
}

export interface PackageRoute {
  bytes: Buffer
  /** Send only this many bytes, announcing the full length, then cut the connection. */
  cutAfter?: number
  /** Leave out the Content-Length header (the size is then not announced). */
  unannounced?: boolean
  /** Send the first quarter, then hold the rest back until this promise settles (lets a test watch progress). */
  gate?: Promise<void>
}

/** A package address that answers 302 with this Location. */
export interface RedirectRoute {
  redirect: string
}

export interface UpdateService {
  /** https origin of the service. */
  origin: string
  endpoint: string
  /** What the update check answers: a release description, or 204. */
  answer: Record<string, unknown> | 204
  packages: Map<string, PackageRoute | RedirectRoute>
  /** Every request as "METHOD path", with the X-App-Version header seen on the check. */
  requests: { line: string; appVersion?: string }[]
  close(): Promise<void>
}

function handler(service: UpdateService) {
  return (req: IncomingMessage, res: ServerResponse) => {
    const path = (req.url ?? '').split('?')[0]
    const appVersion = req.headers['x-app-version']
    service.requests.push({ line: `${req.method} ${path}`, appVersion: typeof appVersion === 'string' ? appVersion : undefined })
    if (path === '/api/kavri/update-check') {
      if (service.answer === 204) {
        res.writeHead(204).end()
        return
      }
      res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(service.answer))
      return
    }
    const pkg = service.packages.get(path)
    if (!pkg) {
      res.writeHead(404).end('not found')
      return
    }
    if ('redirect' in pkg) {
      res.writeHead(302, { location: pkg.redirect }).end()
      return
    }
    const headers: Record<string, string | number> = { 'content-type': 'application/octet-stream' }
    if (!pkg.unannounced) headers['content-length'] = pkg.bytes.length
    res.writeHead(200, headers)
    if (pkg.cutAfter !== undefined) {
      res.write(pkg.bytes.subarray(0, pkg.cutAfter), () => setTimeout(() => res.socket?.destroy(), 50))
      return
    }
    // Several chunks, so progress is reported more than once.
    const step = Math.max(1, Math.ceil(pkg.bytes.length / 4))
    const first = pkg.bytes.subarray(0, step)
    const rest = pkg.bytes.subarray(step)
    res.write(first)
    void (pkg.gate ?? Promise.resolve()).then(() => {
      for (let i = 0; i < rest.length; i += step) res.write(rest.subarray(i, i + step))
      res.end()
    })
  }
}

async function listen(server: HttpsServer | HttpServer): Promise<number> {
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  return (server.address() as AddressInfo).port
}

/** An HTTPS update service on loopback with the given certificate. */
export async function startUpdateService(tls: Certificate): Promise<UpdateService> {
  const service = { answer: 204, packages: new Map(), requests: [] } as unknown as UpdateService
  const server = createHttpsServer({ key: tls.key, cert: tls.cert }, handler(service))
  const port = await listen(server)
  service.origin = `https://127.0.0.1:${port}`
  service.endpoint = `${service.origin}/api/kavri/update-check`
  service.close = () => new Promise((resolve) => { server.closeAllConnections(); server.close(() => resolve()) })
  return service
}

/** The same service over plain http (which the updater must never use). */
export async function startPlainService(): Promise<UpdateService> {
  const service = { answer: 204, packages: new Map(), requests: [] } as unknown as UpdateService
  const server = createHttpServer(handler(service))
  const port = await listen(server)
  service.origin = `http://127.0.0.1:${port}`
  service.endpoint = `${service.origin}/api/kavri/update-check`
  service.close = () => new Promise((resolve) => { server.closeAllConnections(); server.close(() => resolve()) })
  return service
}

/** A release description in the service's format for one Linux package. */
export function release(version: string, url: string, signature: string, notes?: string): Record<string, unknown> {
  return {
    version,
    ...(notes === undefined ? {} : { notes }),
    pub_date: '2026-12-01T00:00:00Z',
    platforms: { 'linux-x86_64': { url, signature: Buffer.from(signature).toString('base64') } },
  }
}

export const sha = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex')

export interface Fixture {
  dir: string
  keyA: SigningKey
  keyB: SigningKey
  tls: Tls
  record: string
  packageFile: string
  packageBytes: Buffer
}

/** Keys, certificates and the update package: a script that records how it was started. */
export function makeFixture(): Fixture {
  const dir = mkdtempSync(join(tmpdir(), 'kavri-update-e2e-'))
  const record = join(dir, 'started.txt')
  const packageFile = join(dir, 'package')
  const script =
    `#!/bin/sh\n{ printf '%s\\n' "$0"; for a in "$@"; do printf '%s\\n' "$a"; done; } > '${record}'\n` +
    `# ${'padding so the download arrives in several chunks '.repeat(2000)}\n`
  writeFileSync(packageFile, script)
  return {
    dir,
    keyA: makeSigningKey(dir, 'a'),
    keyB: makeSigningKey(dir, 'b'),
    tls: makeTls(dir),
    record,
    packageFile,
    packageBytes: readFileSync(packageFile),
  }
}

/** A copy of the test program in a folder of its own: the file the update may replace. */
export function programCopy(dir: string): string {
  const folder = mkdtempSync(join(dir, 'program-'))
  const file = join(folder, 'kavri')
  copyFileSync(programPath, file)
  chmodSync(file, 0o750)
  return file
}

export function replaceTrustedComment(signature: string, comment: string): string {
  const lines = signature.split('\n')
  lines[2] = `trusted comment: ${comment}`
  return lines.join('\n')
}
