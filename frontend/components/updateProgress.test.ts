import { describe, expect, it } from 'vitest'
import type { DownloadEvent } from '../api/updater'
import { applyProgress, startProgress, STATUS_DOWNLOADING, STATUS_RESTARTING } from './updateProgress'

const started = (contentLength?: number): DownloadEvent => ({ event: 'Started', data: contentLength === undefined ? {} : { contentLength } })
const chunk = (chunkLength: number): DownloadEvent => ({ event: 'Progress', data: { chunkLength } })
const finished: DownloadEvent = { event: 'Finished' }

function run(messages: DownloadEvent[]) {
  return messages.reduce(applyProgress, startProgress())
}

describe('install progress', () => {
  it('starts at 0 with the downloading text', () => {
    expect(startProgress()).toEqual({ status: STATUS_DOWNLOADING, percent: 0, received: 0, announced: 0 })
  })

  it.each([
    ['a third of the announced size', [started(3), chunk(1)], 33],
    ['halves round up', [started(8), chunk(1)], 13],
    ['two chunks add up', [started(200), chunk(50), chunk(51)], 51],
    ['no announced size keeps the bar at 0', [started(), chunk(500), chunk(500)], 0],
    ['more than announced passes 100', [started(10), chunk(15)], 150],
  ])('%s', (_name, messages, percent) => {
    const state = run(messages)
    expect(state.percent).toBe(percent)
    expect(state.status).toBe(STATUS_DOWNLOADING)
  })

  it.each([
    ['with an announced size', [started(10), chunk(4), finished]],
    ['without an announced size', [started(), chunk(4), finished]],
  ])('Finished sets 100 and the restarting text %s', (_name, messages) => {
    const state = run(messages)
    expect(state.percent).toBe(100)
    expect(state.status).toBe(STATUS_RESTARTING)
    expect(state.received).toBe(4)
  })
})
