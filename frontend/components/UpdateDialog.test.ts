// @vitest-environment jsdom
// The update dialog against a fake host channel standing in for the updater facility.
import { afterEach, describe, expect, it } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import UpdateDialog from './UpdateDialog.vue'
import { PROGRESS_EVENT, type UpdateHandle } from '../api/updater'

type Listener = { event: string; fn: (payload: unknown) => void }

interface Download {
  channel: number
  send(message: unknown): void
  resolve(): void
  reject(error: unknown): void
}

function fakeHost() {
  const listeners = new Map<number, Listener>()
  const downloads: Download[] = []
  let next = 1
  ;(window as unknown as { __KAVRI_IPC__: unknown }).__KAVRI_IPC__ = {
    invoke: (command: string, args: Record<string, unknown>) =>
      new Promise((resolve, reject) => {
        if (command !== 'plugin:updater|download_and_install') return reject('unexpected ' + command)
        const channel = args.onEvent as number
        downloads.push({
          channel,
          send: (message) => {
            for (const l of [...listeners.values()]) if (l.event === PROGRESS_EVENT) l.fn({ channel, message })
          },
          resolve: () => resolve(null),
          reject,
        })
      }),
    addListener: (event: string, fn: (payload: unknown) => void) => {
      const id = next++
      listeners.set(id, { event, fn })
      return id
    },
    removeListener: (id: number) => listeners.delete(id),
  }
  return downloads
}

const handle = (over: Partial<UpdateHandle> = {}): UpdateHandle => ({
  rid: 3,
  currentVersion: '1.0.7',
  version: '1.0.10',
  body: 'Faster maps.',
  rawJson: {},
  ...over,
})

afterEach(() => {
  delete (window as unknown as { __KAVRI_IPC__?: unknown }).__KAVRI_IPC__
})

const buttons = (w: ReturnType<typeof mount>) => ({
  close: w.get('.update-dialog__close'),
  later: w.get('.update-dialog__btn--secondary'),
  primary: w.get('.update-dialog__btn--primary'),
})

describe('UpdateDialog', () => {
  it('shows the title, version and notes as text, without a progress area', () => {
    const w = mount(UpdateDialog, { props: { visible: true, update: handle({ body: '<b>bold</b> & more' }) } })
    expect(w.get('.update-dialog__title').text()).toBe('Update available')
    expect(w.get('.update-dialog__version').text()).toBe('Version 1.0.10')
    expect(w.get('.update-dialog__notes').text()).toBe('<b>bold</b> & more')
    expect(w.find('.update-dialog__notes b').exists()).toBe(false)
    expect(w.find('.update-dialog__progress-label').exists()).toBe(false)
    expect(buttons(w).primary.text()).toBe('Install & Restart')
  })

  it.each([
    ['absent', undefined],
    ['empty', ''],
  ])('shows no notes paragraph when the notes are %s', (_name, body) => {
    const w = mount(UpdateDialog, { props: { visible: true, update: handle({ body }) } })
    expect(w.find('.update-dialog__notes').exists()).toBe(false)
  })

  it('renders nothing while not visible', () => {
    const w = mount(UpdateDialog, { props: { visible: false, update: handle() } })
    expect(w.find('.update-overlay').exists()).toBe(false)
  })

  it.each([
    ['the close button', (w: ReturnType<typeof mount>) => buttons(w).close.trigger('click')],
    ['Later', (w: ReturnType<typeof mount>) => buttons(w).later.trigger('click')],
    ['the overlay', (w: ReturnType<typeof mount>) => w.get('.update-overlay').trigger('click')],
  ])('dismisses through %s', async (_name, act) => {
    const w = mount(UpdateDialog, { props: { visible: true, update: handle() } })
    await act(w)
    expect(w.emitted('dismiss')).toHaveLength(1)
  })

  it('does not dismiss on a click inside the box', async () => {
    const w = mount(UpdateDialog, { props: { visible: true, update: handle() } })
    await w.get('.update-dialog').trigger('click')
    await w.get('.update-dialog__version').trigger('click')
    expect(w.emitted('dismiss')).toBeUndefined()
  })

  it('installs with progress, keeps everything disabled, and cannot be dismissed meanwhile', async () => {
    const downloads = fakeHost()
    const w = mount(UpdateDialog, { props: { visible: true, update: handle({ rid: 9 }) } })
    await buttons(w).primary.trigger('click')
    expect(downloads).toHaveLength(1)
    const b = buttons(w)
    expect(b.primary.text()).toBe('Installing…')
    for (const el of [b.close, b.later, b.primary]) expect(el.attributes('disabled')).toBeDefined()
    expect(w.get('.update-dialog__progress-label').text()).toBe('Downloading…')

    downloads[0].send({ event: 'Started', data: { contentLength: 400 } })
    downloads[0].send({ event: 'Progress', data: { chunkLength: 100 } })
    await flushPromises()
    expect(w.get<HTMLElement>('.update-dialog__progress-bar').element.style.width).toBe('25%')

    await w.get('.update-overlay').trigger('click')
    await b.close.trigger('click')
    expect(w.emitted('dismiss')).toBeUndefined()

    downloads[0].send({ event: 'Finished' })
    downloads[0].resolve()
    await flushPromises()
    expect(w.get('.update-dialog__progress-label').text()).toBe('Restarting…')
    expect(w.get<HTMLElement>('.update-dialog__progress-bar').element.style.width).toBe('100%')
    expect(buttons(w).primary.attributes('disabled')).toBeDefined()
  })

  it('shows the failure text, keeps the bar, enables the buttons, and starts over on a new press', async () => {
    const downloads = fakeHost()
    const w = mount(UpdateDialog, { props: { visible: true, update: handle() } })
    await buttons(w).primary.trigger('click')
    downloads[0].send({ event: 'Started', data: { contentLength: 10 } })
    downloads[0].send({ event: 'Progress', data: { chunkLength: 6 } })
    downloads[0].reject('signature did not verify')
    await flushPromises()
    expect(w.get('.update-dialog__progress-label').text()).toBe('Install failed. Try again.')
    expect(w.get<HTMLElement>('.update-dialog__progress-bar').element.style.width).toBe('60%')
    const b = buttons(w)
    for (const el of [b.close, b.later, b.primary]) expect(el.attributes('disabled')).toBeUndefined()
    expect(b.primary.text()).toBe('Install & Restart')

    await b.primary.trigger('click')
    expect(downloads).toHaveLength(2)
    expect(w.get('.update-dialog__progress-label').text()).toBe('Downloading…')
    expect(w.get<HTMLElement>('.update-dialog__progress-bar').element.style.width).toBe('0%')
    downloads[1].reject('again')
    await flushPromises()
    await buttons(w).later.trigger('click')
    expect(w.emitted('dismiss')).toHaveLength(1)
  })
})
