// The signed self-update through the real program: a local HTTPS update service (its
// certificate authority made here), signing keys made here with minisign, and a copy of
// the test program in a temporary folder that the update replaces.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch } from './harness'
import {
  type Fixture,
  makeFixture,
  programCopy,
  refusedCertificates,
  release,
  replaceTrustedComment,
  sha,
  signFile,
  startPlainService,
  startUpdateService,
  type UpdateService,
} from './updateHelpers'

describe('updater facility', () => {
  let fx: Fixture
  let service: UpdateService
  let plain: UpdateService
  // Package services whose certificates the download must refuse.
  let untrusted: UpdateService
  let otherHost: UpdateService
  let app: App
  let program: string
  let original: string

  beforeAll(async () => {
    fx = makeFixture()
    service = await startUpdateService(fx.tls)
    plain = await startPlainService()
    const refused = refusedCertificates(fx.dir)
    untrusted = await startUpdateService(refused.untrusted)
    otherHost = await startUpdateService(refused.otherHost)
    program = programCopy(fx.dir)
    original = sha(readFileSync(program))
    app = await launch({
      binary: program,
      env: {
        KAVRI_TEST_UPDATE_ENDPOINT: service.endpoint,
        KAVRI_TEST_UPDATE_PUBKEY: fx.keyA.pubkeyBase64,
        SSL_CERT_FILE: fx.tls.caFile,
      },
    })
    // The program's own check at start (answered 204) comes first, so the requests the tests
    // count are their own.
    await eventually(() => service.requests.length > 0, 30_000, 'the start-up update check')
  })
  afterAll(async () => {
    await app?.close()
    await service?.close()
    await plain?.close()
    await untrusted?.close()
    await otherHost?.close()
  })

  const check = () => app.invoke<Record<string, unknown> | null>('plugin:updater|check', { headers: [['X-App-Version', '1.0.7']] })

  it.each([
    ['a 204 answer', () => 204 as const],
    ['the running version', () => release('1.0.7', `${service.origin}/pkg/good`, 'x')],
    ['an older version', () => release('1.0.6', `${service.origin}/pkg/good`, 'x')],
    ['the running version with build metadata', () => release('1.0.7+build.9', `${service.origin}/pkg/good`, 'x')],
    ['a pre-release of the running version', () => release('1.0.7-rc.1', `${service.origin}/pkg/good`, 'x')],
  ])('answers null for %s and sends the version header', async (_name, answer) => {
    service.answer = answer()
    const before = service.requests.length
    expect(await check()).toBeNull()
    const seen = service.requests.slice(before)
    expect(seen).toEqual([{ line: 'GET /api/kavri/update-check', appVersion: '1.0.7' }])
  })

  it.each([
    ['no object', ['1.0.10'], 'not a JSON object'],
    ['no version', { platforms: {} }, 'no version'],
    ['a version that is no semantic version', { version: 'v2', platforms: {} }, 'not a semantic version'],
    ['no package for this platform', { version: '1.0.10', platforms: { 'windows-x86_64': {} } }, 'no package for linux-x86_64'],
  ])('rejects a release description with %s', async (_name, answer, reason) => {
    service.answer = answer as unknown as Record<string, unknown>
    expect(await app.rejection('plugin:updater|check', {})).toContain(reason)
  })

  it('offers a newer version with its notes, date and description', async () => {
    const signature = signFile(fx.keyA, fx.packageFile)
    service.answer = release('1.0.10', `${service.origin}/pkg/good`, signature, 'Faster maps.\n<b>not markup</b>')
    const handle = await check()
    expect(handle).toMatchObject({
      currentVersion: '1.0.7',
      version: '1.0.10',
      date: '2026-12-01T00:00:00Z',
      body: 'Faster maps.\n<b>not markup</b>',
      rawJson: service.answer,
    })
    expect(typeof handle!.rid).toBe('number')
  })

  // Each case: what the release offers and what the service sends for it.
  const tampered: [string, () => void, string][] = [
    ['a tampered package', () => {
      const bytes = Buffer.from(fx.packageBytes)
      bytes[bytes.length - 10] ^= 1
      service.packages.set('/pkg/t', { bytes })
      service.answer = release('1.0.10', `${service.origin}/pkg/t`, signFile(fx.keyA, fx.packageFile))
    }, 'does not match the file'],
    ['a signature by another key (wrong key id)', () => {
      service.packages.set('/pkg/t', { bytes: fx.packageBytes })
      service.answer = release('1.0.10', `${service.origin}/pkg/t`, signFile(fx.keyB, fx.packageFile))
    }, 'made with a different key'],
    ['a changed trusted comment', () => {
      service.packages.set('/pkg/t', { bytes: fx.packageBytes })
      const signature = replaceTrustedComment(signFile(fx.keyA, fx.packageFile, { trusted: 'file:kavri' }), 'file:evil')
      service.answer = release('1.0.10', `${service.origin}/pkg/t`, signature)
    }, "trusted comment's signature does not match"],
    ['a truncated download', () => {
      service.packages.set('/pkg/t', { bytes: fx.packageBytes, cutAfter: 1000 })
      service.answer = release('1.0.10', `${service.origin}/pkg/t`, signFile(fx.keyA, fx.packageFile))
    }, 'error sending request'],
    ['a plain-http package address', () => {
      plain.packages.set('/pkg/t', { bytes: fx.packageBytes })
      service.answer = release('1.0.10', `${plain.origin}/pkg/t`, signFile(fx.keyA, fx.packageFile))
    }, 'only https addresses'],
    ['an https package address that redirects to plain http', () => {
      plain.packages.set('/pkg/t', { bytes: fx.packageBytes })
      service.packages.set('/pkg/r', { redirect: `${plain.origin}/pkg/t` })
      service.answer = release('1.0.10', `${service.origin}/pkg/r`, signFile(fx.keyA, fx.packageFile))
    }, 'Protocol "http" not supported'],
    ['a package from a service whose certificate authority is not trusted', () => {
      untrusted.packages.set('/pkg/t', { bytes: fx.packageBytes })
      service.answer = release('1.0.10', `${untrusted.origin}/pkg/t`, signFile(fx.keyA, fx.packageFile))
    }, 'SSL certificate problem: unable to get local issuer certificate'],
    ['a package from a service with a trusted certificate for another host name', () => {
      otherHost.packages.set('/pkg/t', { bytes: fx.packageBytes })
      service.answer = release('1.0.10', `${otherHost.origin}/pkg/t`, signFile(fx.keyA, fx.packageFile))
    }, "no alternative certificate subject name matches target host name '127.0.0.1'"],
  ]

  it.each(tampered)('refuses %s and replaces nothing', async (_name, arrange, reason) => {
    arrange()
    const plainBefore = plain.requests.length
    const handle = await check()
    expect(handle).not.toBeNull()
    const error = await app.rejection('plugin:updater|download_and_install', { rid: handle!.rid })
    expect(error).toContain(reason)
    expect(sha(readFileSync(program))).toBe(original)
    expect(readdirSync(join(program, '..'))).toEqual(['kavri'])
    expect(existsSync(fx.record)).toBe(false)
    expect(plain.requests.length).toBe(plainBefore)
    // A refused certificate ends the connection before the request: not a byte of the package is sent.
    expect([...untrusted.requests, ...otherHost.requests]).toEqual([])
    // install refuses an update whose download did not verify
    expect(await app.rejection('plugin:updater|install', { rid: handle!.rid })).toBe('the update has not been downloaded and verified')
  })

  it('downloads with progress, verifies, installs and starts the new program with the same arguments', async () => {
    service.packages.set('/pkg/good', { bytes: fx.packageBytes })
    service.answer = release('1.0.10', `${service.origin}/pkg/good`, signFile(fx.keyA, fx.packageFile, { legacy: false }))
    const handle = await check()
    const pid = app.programPid()
    expect(pid).not.toBeNull()
    const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean).slice(1)
    const mode = statSync(program).mode

    const messages = await app.execute<{ event: string; data?: Record<string, number> }[]>(
      `const seen = []
       const ch = window.__KAVRI_IPC__
       const id = ch.addListener('kavri://updater-progress', (p) => { if (p.channel === 77) seen.push(p.message) })
       await ch.invoke('plugin:updater|download', { rid: arguments[0], onEvent: 77 })
       ch.removeListener(id)
       return seen`,
      handle!.rid,
    )
    expect(messages[0]).toEqual({ event: 'Started', data: { contentLength: fx.packageBytes.length } })
    expect(messages.at(-1)).toEqual({ event: 'Finished', data: {} })
    const chunks = messages.filter((m) => m.event === 'Progress')
    expect(chunks.length).toBeGreaterThan(1)
    expect(chunks.reduce((n, m) => n + m.data!.chunkLength, 0)).toBe(fx.packageBytes.length)
    // Verified and waiting: nothing is replaced before install.
    expect(sha(readFileSync(program))).toBe(original)

    // install does not answer: the program is replaced and started again in its place.
    void app.execute(`window.__KAVRI_IPC__.invoke('plugin:updater|install', { rid: arguments[0] }); return null`, handle!.rid)
    const started = await eventually(() => (existsSync(fx.record) ? readFileSync(fx.record, 'utf8') : ''), 30_000, 'the new program to start')
    expect(started.split('\n').filter(Boolean)).toEqual([program, ...args])
    expect(readFileSync(program).equals(fx.packageBytes)).toBe(true)
    expect(statSync(program).mode).toBe(mode)
    expect(readdirSync(join(program, '..'))).toEqual(['kavri'])
  })
})

describe('updater facility without a usable service', () => {
  let fx: Fixture
  let plain: UpdateService
  // Update services whose certificates the check must refuse.
  let untrusted: UpdateService
  let otherHost: UpdateService

  beforeAll(async () => {
    fx = makeFixture()
    plain = await startPlainService()
    plain.answer = release('1.0.10', `${plain.origin}/pkg/good`, 'x')
    const refused = refusedCertificates(fx.dir)
    untrusted = await startUpdateService(refused.untrusted)
    otherHost = await startUpdateService(refused.otherHost)
    for (const service of [untrusted, otherHost]) service.answer = release('1.0.10', `${service.origin}/pkg/good`, 'x')
  })
  afterAll(async () => {
    await plain?.close()
    await untrusted?.close()
    await otherHost?.close()
  })

  const quoted = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
  it.each([
    ['a plain-http endpoint', () => plain.endpoint, (e: string) => `^the update endpoint is not an https address: ${quoted(e)}$`],
    // libcurl's own words follow the address.
    ['no service at all', () => 'https://127.0.0.1:9/api/kavri/update-check', (e: string) => `^error sending request for url \\(${quoted(e)}\\): Failed to connect to 127\\.0\\.0\\.1 port 9 `],
    [
      'a service whose certificate authority is not trusted',
      () => untrusted.endpoint,
      (e: string) => `^error sending request for url \\(${quoted(e)}\\): SSL certificate problem: unable to get local issuer certificate`,
    ],
    [
      'a service with a trusted certificate for another host name',
      () => otherHost.endpoint,
      (e: string) => `^error sending request for url \\(${quoted(e)}\\): .*no alternative certificate subject name matches target host name '127\\.0\\.0\\.1'`,
    ],
  ])('rejects the check with %s and never uses plain http', async (_name, endpoint, reason) => {
    const address = endpoint()
    const app = await launch({
      env: { KAVRI_TEST_UPDATE_ENDPOINT: address, KAVRI_TEST_UPDATE_PUBKEY: fx.keyA.pubkeyBase64, SSL_CERT_FILE: fx.tls.caFile },
    })
    try {
      const error = await app.rejection('plugin:updater|check', { headers: [['X-App-Version', '1.0.7']] })
      expect(error).toMatch(new RegExp(reason(address)))
      expect(plain.requests).toEqual([])
      // A refused certificate ends the connection before the request: the service hears nothing.
      expect([...untrusted.requests, ...otherHost.requests]).toEqual([])
    } finally {
      await app.close()
    }
  })
})
