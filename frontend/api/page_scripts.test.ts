// @vitest-environment jsdom
// The scripts the host's opener and dialog facilities inject into every page.
import { readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'

const scriptsDir = resolve(dirname(fileURLToPath(import.meta.url)), '../../platform/facilities/scripts') + '/'
let preventedByOpener = false
const invoke = vi.fn((_cmd: string, _args: unknown) => Promise.resolve<unknown>(null))

beforeAll(() => {
  ;(window as unknown as { __KAVRI_IPC__: unknown }).__KAVRI_IPC__ = {
    invoke,
    addListener: () => 0,
    removeListener: () => undefined,
  }
  for (const name of ['opener_click.js', 'dialog_replacements.js']) {
    new Function(readFileSync(scriptsDir + name, 'utf8'))()
  }
  // Runs after the opener's listener: notes what it decided, then keeps jsdom from navigating.
  window.addEventListener('click', (e) => {
    preventedByOpener = e.defaultPrevented
    e.preventDefault()
  })
})

beforeEach(() => {
  invoke.mockClear()
  document.body.innerHTML = ''
})

interface ClickCase {
  name: string
  href: string
  target?: string
  init?: MouseEventInit
  opens: string | null
}

const cases: ClickCase[] = [
  { name: 'target _blank https', href: 'https://example.com/a?b=1', target: '_blank', opens: 'https://example.com/a?b=1' },
  { name: 'target _blank http', href: 'http://example.com/', target: '_blank', opens: 'http://example.com/' },
  { name: 'ctrl-click mailto', href: 'mailto:a@example.com', init: { ctrlKey: true }, opens: 'mailto:a@example.com' },
  { name: 'shift-click tel', href: 'tel:+391234', init: { shiftKey: true }, opens: 'tel:+391234' },
  { name: 'plain click stays in the view', href: 'https://example.com/', opens: null },
  { name: 'meta held', href: 'https://example.com/', target: '_blank', init: { metaKey: true }, opens: null },
  { name: 'alt held', href: 'https://example.com/', target: '_blank', init: { altKey: true }, opens: null },
  { name: 'middle button', href: 'https://example.com/', target: '_blank', init: { button: 1 }, opens: null },
  { name: 'file: address is left to the view', href: 'file:///etc/passwd', target: '_blank', opens: null },
  { name: 'javascript: address', href: 'javascript:void(0)', target: '_blank', opens: null },
  { name: 'custom scheme', href: 'kavri://x', target: '_blank', opens: null },
]

describe('opener click handler', () => {
  it.each(cases)('$name', ({ href, target, init, opens }) => {
    const a = document.createElement('a')
    a.href = href
    if (target) a.target = target
    const inner = document.createElement('span')
    inner.textContent = 'link'
    a.appendChild(inner)
    document.body.appendChild(a)
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init })
    preventedByOpener = false
    inner.dispatchEvent(event)
    if (opens === null) {
      expect(invoke).not.toHaveBeenCalled()
      expect(preventedByOpener).toBe(false)
    } else {
      expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: opens })
      expect(preventedByOpener).toBe(true)
    }
  })

  it('leaves a click that another handler consumed', () => {
    const a = document.createElement('a')
    a.href = 'https://example.com/'
    a.target = '_blank'
    a.addEventListener('click', (e) => e.preventDefault())
    document.body.appendChild(a)
    a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }))
    expect(invoke).not.toHaveBeenCalled()
  })

  it('ignores an anchor without an address', () => {
    const a = document.createElement('a')
    a.target = '_blank'
    document.body.appendChild(a)
    a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }))
    expect(invoke).not.toHaveBeenCalled()
  })
})

describe('alert and confirm replacements', () => {
  it('alert sends the text to the message dialog', () => {
    window.alert('Saved')
    expect(invoke).toHaveBeenCalledWith('plugin:dialog|message', { message: 'Saved' })
  })

  it('confirm answers asynchronously with the dialog answer', async () => {
    invoke.mockImplementationOnce(() => Promise.resolve(true))
    const answer = window.confirm('Delete?') as unknown as Promise<boolean>
    expect(invoke).toHaveBeenCalledWith('plugin:dialog|confirm', { message: 'Delete?' })
    await expect(answer).resolves.toBe(true)
  })

  it('a refused dialog does not throw out of alert', async () => {
    invoke.mockImplementationOnce(() => Promise.reject('Command plugin:dialog|message not allowed by ACL'))
    expect(() => window.alert(42 as unknown as string)).not.toThrow()
    expect(invoke).toHaveBeenCalledWith('plugin:dialog|message', { message: '42' })
  })
})
