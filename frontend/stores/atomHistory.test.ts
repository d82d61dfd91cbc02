import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { makeAtom } from '../data/testing/fixtures'
import { createAtomHistory } from './atomHistory'
import { createAtomMemory } from './atomMemory'
import { createAtomView } from './atomView'
import { useHistoryStore } from './history'

let shown: string | null
function parts() {
  const memory = createAtomMemory(createAtomView())
  memory.addAtoms([makeAtom({ id: 'a', session_id: 's1', x: 0, y: 0 })])
  const history = createAtomHistory(memory, () => shown)
  history.resetHistory()
  return { memory, history }
}
const steps = () => useHistoryStore()._stack.length

beforeEach(() => {
  setActivePinia(createPinia())
  shown = 's1'
})

describe('the undo history of the atoms store', () => {
  it.each<[string, (h: ReturnType<typeof parts>['history']) => void, number]>([
    ['a change of the session on screen records a step', (h) => h.pushSnapshot(), 1],
    ['a change of another session records none', (h) => h.pushSnapshot('s2'), 0],
    [
      'a change made before the map was put back records none',
      (h) => {
        const turn = h.historyTurn()
        h.beginRestore()
        h.pushSnapshot('s1', turn)
      },
      0,
    ],
    [
      'nor one made before the history began again',
      (h) => {
        const turn = h.historyTurn()
        h.resetHistory()
        h.pushSnapshot('s1', turn)
      },
      0,
    ],
  ])('%s', (_name, change, recorded) => {
    const { history } = parts()
    const before = steps()
    change(history)
    expect(steps() - before).toBe(recorded)
  })

  it('belongs to the session on screen when it began, until it begins again for another', () => {
    const { history } = parts()
    shown = 's2'
    expect(history.historyShown()).toBe(false)
    history.pushSnapshot()
    expect(steps()).toBe(1)
    expect(history.beginRestore()).toBe('s1')
    history.resetHistory()
    expect([history.historyShown(), history.beginRestore()]).toEqual([true, 's2'])
  })
})
