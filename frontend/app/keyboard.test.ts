import { describe, expect, it } from 'vitest'
import { handleGlobalKey, type KeyActions, type KeyEventLike } from './keyboard'

function run(event: Partial<KeyEventLike> & { key: string }, pendingDrop = false) {
  const done: string[] = []
  let prevented = false
  const actions: KeyActions = {
    toggleHelp: () => done.push('help'),
    hasPendingDrop: () => pendingDrop,
    cancelDrop: () => done.push('cancelDrop'),
    undo: () => done.push('undo'),
    redo: () => done.push('redo'),
  }
  handleGlobalKey(
    { ctrlKey: false, shiftKey: false, target: null, ...event, preventDefault: () => (prevented = true) },
    actions,
  )
  return { done, prevented }
}

const input = { tagName: 'INPUT' } as unknown as EventTarget
const textarea = { tagName: 'TEXTAREA' } as unknown as EventTarget
const button = { tagName: 'BUTTON' } as unknown as EventTarget
const editable = { tagName: 'DIV', isContentEditable: true } as unknown as EventTarget

describe('global keys', () => {
  it.each([
    // key, ctrl, shift, target, pending drop, actions, default prevented
    ['F1', false, false, null, false, ['help'], true],
    ['F1', false, false, input, false, ['help'], true],
    ['F1', false, false, textarea, false, ['help'], true],
    ['z', true, false, null, false, ['undo'], true],
    ['z', true, false, button, false, ['undo'], true],
    ['z', true, false, input, false, [], false],
    ['z', true, false, textarea, false, [], false],
    ['z', false, false, null, false, [], false],
    ['z', true, true, null, false, [], false],
    ['Z', true, true, null, false, ['redo'], true],
    ['Z', true, true, input, false, [], false],
    ['y', true, false, null, false, ['redo'], true],
    ['y', true, false, textarea, false, [], false],
    ['Y', true, true, null, false, [], false],
    ['Escape', false, false, null, true, ['cancelDrop'], false],
    ['Escape', false, false, null, false, [], false],
    ['a', true, false, null, false, [], true],
    ['a', true, false, button, false, [], true],
    ['A', true, true, null, false, [], true],
    ['a', true, false, input, false, [], false],
    ['a', true, false, textarea, false, [], false],
    ['a', true, false, editable, false, [], false],
    ['z', true, false, editable, false, [], false],
    ['a', false, false, null, false, [], false],
  ] as const)('%s ctrl=%s shift=%s target=%o drop=%s', (key, ctrlKey, shiftKey, target, drop, actions, prevented) => {
    const out = run({ key, ctrlKey, shiftKey, target }, drop)
    expect(out.done).toEqual(actions)
    expect(out.prevented).toBe(prevented)
  })
})
