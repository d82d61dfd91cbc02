// The application's global keyboard shortcuts, one handler on the window.

export interface KeyActions {
  toggleHelp(): void
  /** True while a clipboard entry waits to be dropped. */
  hasPendingDrop(): boolean
  cancelDrop(): void
  undo(): void
  redo(): void
}

/** The fields of a key event this handler reads. */
export interface KeyEventLike {
  key: string
  ctrlKey: boolean
  shiftKey: boolean
  target: EventTarget | null
  preventDefault(): void
}

/** A key event counts as typing when it comes from a text input, a text area or editable content. */
export function isTyping(target: EventTarget | null): boolean {
  const el = target as { tagName?: unknown; isContentEditable?: unknown } | null
  return el?.tagName === 'INPUT' || el?.tagName === 'TEXTAREA' || el?.isContentEditable === true
}

/** Handles one key-down event. The key value decides, not the physical key. */
export function handleGlobalKey(e: KeyEventLike, actions: KeyActions): void {
  if (e.key === 'F1') {
    e.preventDefault()
    actions.toggleHelp()
    return
  }
  if (e.key === 'Escape') {
    if (actions.hasPendingDrop()) actions.cancelDrop()
    return
  }
  if (!e.ctrlKey || isTyping(e.target)) return
  // Select-all belongs to the text being typed; the map and the rest of the
  // window are no document to select.
  if (e.key === 'a' || e.key === 'A') {
    e.preventDefault()
  } else if (e.key === 'z' && !e.shiftKey) {
    e.preventDefault()
    actions.undo()
  } else if (e.key === 'Z' || e.key === 'y') {
    e.preventDefault()
    actions.redo()
  }
}
