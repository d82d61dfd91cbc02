// Malformed command-channel records that carry this run's key, sent through the real
// window: each is answered with a rejection that says what is wrong, and the program
// runs on. The key is taken from a record the channel itself posts.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type App, launch } from './harness'

describe('malformed call records', () => {
  let app: App
  beforeAll(async () => {
    app = await launch()
  })
  afterAll(async () => {
    await app?.close()
  })

  /** Posts records made of the run's key and the given members; returns each answer ([1|0, value]). */
  async function post(records: Record<string, unknown>[]): Promise<[number, unknown][]> {
    return app.execute<[number, unknown][]>(
      `
      const handler = window.webkit.messageHandlers.kavri
      const original = handler.postMessage
      let key = null
      handler.postMessage = function (text) {
        key = JSON.parse(text).key
        return original.call(handler, text)
      }
      try {
        await window.__KAVRI_IPC__.invoke('get_platform')
      } finally {
        delete handler.postMessage
      }
      if (typeof key !== 'string' || handler.postMessage !== original) throw new Error('no key seen')
      const answers = []
      for (const members of arguments[0]) {
        const answer = await handler.postMessage(JSON.stringify({ key, ...members }))
        answers.push(JSON.parse(answer))
      }
      return answers`,
      records,
    )
  }

  it.each([
    ['cmd is a number', { cmd: 1, args: {} }, /`cmd`.*integer `1`.*expected a string/],
    ['cmd is null', { cmd: null }, /`cmd`.*null/],
    ['cmd is an object', { cmd: { name: 'get_platform' } }, /`cmd`.*map/],
    ['cmd is missing', { args: {} }, /missing `cmd`/],
    ['bytes are a number', { cmd: 'get_platform', bytes: 7 }, /`bytes`.*integer `7`/],
    ['bytes are not base64', { cmd: 'plugin:fs|write_file', bytes: '%%%' }, /not base64/],
    ['a facility is given a number', { cmd: 'plugin:event|listen', args: 5 }, /plugin:event\|listen.*integer `5`.*expected a map/],
    ['a facility is given a list', { cmd: 'plugin:sql|select', args: ['sqlite:kavri.db'] }, /sequence.*expected a map/],
    [
      'a command is given a list',
      { cmd: 'get_secret', args: [1] },
      /^invalid args `key` for command `get_secret`: command get_secret missing required key key$/,
    ],
  ])('%s: rejected with a clear error, and the program runs on', async (_label, record, message) => {
    const [answer] = await post([record])
    expect(answer[0]).toBe(0)
    expect(String(answer[1])).toMatch(message)
    expect(await app.invoke('get_platform')).toBe('linux')
  })

  it('several malformed records in a row leave every later call working', async () => {
    const answers = await post([{ cmd: 1 }, { cmd: [] }, { cmd: 'plugin:app|name', args: true }, { cmd: 'get_platform' }])
    expect(answers.map((a) => a[0])).toEqual([0, 0, 0, 1])
    expect(answers[3][1]).toBe('linux')
  })
})
