// The update dialog in the real window, against a local HTTPS update service: offered at
// start, installed with progress, refused when tampered, and quiet when there is nothing.
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, eventually, launch } from './harness'
import {
  type Certificate,
  type Fixture,
  makeFixture,
  programCopy,
  refusedCertificates,
  release,
  sha,
  signFile,
  startUpdateService,
  type UpdateService,
} from './updateHelpers'

describe('update dialog', () => {
  let fx: Fixture
  let service: UpdateService
  let refused: { untrusted: Certificate; otherHost: Certificate }

  beforeAll(async () => {
    fx = makeFixture()
    service = await startUpdateService(fx.tls)
    refused = refusedCertificates(fx.dir)
  })
  afterAll(async () => {
    await service?.close()
  })

  async function start(program?: string, endpoint = service.endpoint): Promise<App> {
    return launch({
      binary: program,
      env: { KAVRI_TEST_UPDATE_ENDPOINT: endpoint, KAVRI_TEST_UPDATE_PUBKEY: fx.keyA.pubkeyBase64, SSL_CERT_FILE: fx.tls.caFile },
    })
  }
  const text = (app: App, selector: string) =>
    app.execute<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector)
  const disabled = (app: App) =>
    app.execute<boolean[]>(
      `return ['.update-dialog__close', '.update-dialog__btn--secondary', '.update-dialog__btn--primary']
         .map((s) => document.querySelector(s).disabled)`,
    )
  const barWidth = (app: App) =>
    app.execute<string>("return document.querySelector('.update-dialog__progress-bar').style.width")
  const click = async (app: App, selector: string) => app.request('POST', `/element/${await app.waitFor(selector)}/click`, {})
  const checks = () => service.requests.filter((r) => r.line === 'GET /api/kavri/update-check').length

  it('offers a newer version, installs it with progress and starts the new program', async () => {
    const program = programCopy(fx.dir)
    let open!: () => void
    service.packages.set('/pkg/ui', { bytes: fx.packageBytes, gate: new Promise<void>((r) => (open = r)) })
    service.answer = release('1.0.10', `${service.origin}/pkg/ui`, signFile(fx.keyA, fx.packageFile), 'Faster maps.\n<b>bold?</b>')
    const app = await start(program)
    try {
      await app.waitFor('.update-dialog')
      expect(await text(app, '.update-dialog__title')).toBe('Update available')
      expect(await text(app, '.update-dialog__version')).toBe('Version 1.0.10')
      expect(await text(app, '.update-dialog__notes')).toBe('Faster maps.\n<b>bold?</b>')
      expect(await app.execute("return document.querySelectorAll('.update-dialog__notes b').length")).toBe(0)
      expect((await text(app, '.update-dialog__btn--primary'))?.trim()).toBe('Install & Restart')
      expect(await disabled(app)).toEqual([false, false, false])

      await click(app, '.update-dialog__btn--primary')
      // The first quarter has arrived; the rest is held back.
      await eventually(async () => (await barWidth(app)) === '25%', 20_000, 'the first quarter to show')
      expect(await text(app, '.update-dialog__progress-label')).toBe('Downloading…')
      expect((await text(app, '.update-dialog__btn--primary'))?.trim()).toBe('Installing…')
      expect(await disabled(app)).toEqual([true, true, true])
      // A click on the overlay does nothing while installing.
      await app.execute("document.querySelector('.update-overlay').dispatchEvent(new MouseEvent('click', { bubbles: true }))")
      expect(await app.execute("return document.querySelector('.update-dialog') !== null")).toBe(true)
      expect(sha(readFileSync(program))).not.toBe(sha(fx.packageBytes))

      open()
      const started = await eventually(() => (existsSync(fx.record) ? readFileSync(fx.record, 'utf8') : ''), 30_000, 'the new program to start')
      expect(started.split('\n')[0]).toBe(program)
      expect(readFileSync(program).equals(fx.packageBytes)).toBe(true)
    } finally {
      await app.close()
      rmSync(fx.record, { force: true })
    }
  })

  it('shows the failure for a tampered package, replaces nothing, and Later closes it', async () => {
    const program = programCopy(fx.dir)
    const original = sha(readFileSync(program))
    const bytes = Buffer.from(fx.packageBytes)
    bytes[100] ^= 1
    service.packages.set('/pkg/bad', { bytes })
    service.answer = release('1.0.11', `${service.origin}/pkg/bad`, signFile(fx.keyA, fx.packageFile))
    const app = await start(program)
    try {
      await app.waitFor('.update-dialog')
      expect(await app.execute("return document.querySelector('.update-dialog__notes')")).toBeNull()
      await click(app, '.update-dialog__btn--primary')
      await eventually(async () => (await text(app, '.update-dialog__progress-label')) === 'Install failed. Try again.', 20_000, 'the failure text')
      expect(await disabled(app)).toEqual([false, false, false])
      expect((await text(app, '.update-dialog__btn--primary'))?.trim()).toBe('Install & Restart')
      expect(sha(readFileSync(program))).toBe(original)
      expect(readdirSync(join(program, '..'))).toEqual(['kavri'])
      expect(existsSync(fx.record)).toBe(false)

      await click(app, '.update-dialog__btn--secondary')
      await eventually(async () => (await app.execute("return document.querySelector('.update-overlay') === null")) === true, 10_000, 'the dialog to close')
    } finally {
      await app.close()
    }
  })

  it.each([
    ['an authority that is not trusted', () => refused.untrusted],
    ['a trusted certificate for another host name', () => refused.otherHost],
  ])('refuses a package served with %s before a byte of it is kept', async (_name, certificate) => {
    const program = programCopy(fx.dir)
    const original = sha(readFileSync(program))
    const packages = await startUpdateService(certificate())
    packages.packages.set('/pkg/ui', { bytes: fx.packageBytes })
    service.answer = release('1.0.12', `${packages.origin}/pkg/ui`, signFile(fx.keyA, fx.packageFile))
    const app = await start(program)
    try {
      await app.waitFor('.update-dialog')
      await click(app, '.update-dialog__btn--primary')
      await eventually(async () => (await text(app, '.update-dialog__progress-label')) === 'Install failed. Try again.', 20_000, 'the failure text')
      // The connection ended in the handshake: the service never saw the request.
      expect(packages.requests).toEqual([])
      expect(sha(readFileSync(program))).toBe(original)
      expect(readdirSync(join(program, '..'))).toEqual(['kavri'])
      expect(existsSync(fx.record)).toBe(false)
    } finally {
      await app.close()
      await packages.close()
    }
  })

  it.each([
    ['the running version is offered', () => { service.answer = release('1.0.7', `${service.origin}/pkg/ui`, 'x') }, true],
    ['there is no update (204)', () => { service.answer = 204 }, true],
    ['no service answers at all', () => undefined, false],
  ])('stays quiet when %s', async (_name, arrange, reachable) => {
    arrange()
    const before = checks()
    const app = await start(undefined, reachable ? service.endpoint : 'https://127.0.0.1:9/api/kavri/update-check')
    try {
      await app.waitFor('[data-started="true"]', 30_000)
      if (reachable) await eventually(() => checks() > before, 20_000, 'the update check')
      // The answer travels back through the same channel as this call.
      await app.invoke('get_platform')
      expect(await app.execute("return document.querySelector('.update-overlay') === null")).toBe(true)
    } finally {
      await app.close()
    }
  })
})
