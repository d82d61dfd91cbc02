// The rows of the help dialog: a key or gesture, then what it does.

export interface HelpRow {
  key: string
  text: string
}

export interface HelpSection {
  title: string
  rows: readonly HelpRow[]
  /** Shown only in touch mode. */
  touchOnly?: boolean
}

const row = (key: string, text: string): HelpRow => ({ key, text })

export const HELP_SECTIONS: readonly HelpSection[] = [
  {
    title: 'Canvas',
    rows: [
      row('Drag', 'Move a single atom'),
      row('Shift + Drag', 'Move atom and all its descendants as a group'),
      row('Drag on empty space', 'Pan the canvas'),
      row('Scroll', 'Zoom in / out (centered on cursor)'),
      row('Double-click on empty space', 'Fit all atoms in view'),
      row('⊡', 'Fit all atoms in view (top-right button)'),
    ],
  },
  {
    title: 'Atoms',
    rows: [
      row('Click', 'Select atom and open popup'),
      row('+', 'Deep-parse atom into child atoms (second level, on demand)'),
      row('›', 'Collapse / expand atom children'),
      row('Set head', 'Focus the canvas on this atom and its subtree'),
      row('↩', 'Exit head mode and return to full view'),
      row('Relevant', 'Mark atom with a blue border (highlight)'),
      row('Edit', 'Edit atom title and body in-place'),
      row('Delete', 'Delete atom — if it has children, choose: keep chain or delete all'),
      row('~', 'Atom badge: structure not detected — open to retry or keep as-is'),
    ],
  },
  {
    title: 'Parser',
    rows: [
      row('Syntactic', 'Extract structure from headings, bullets, and formatting (no LLM if structure exists)'),
      row('Semantic', 'Group by meaning — Haiku identifies macro-sections even without formatting'),
      row('Try with better model', 'If no structure detected, retry with a more capable model (same provider, better tier)'),
      row('Keep as-is', 'Accept the unstructured atom — use + to parse manually'),
    ],
  },
  {
    title: 'Sessions & Input',
    rows: [
      row('Input bar', 'Type a prompt — response is parsed into atoms automatically'),
      row('History panel', 'Browse past sessions — pin to keep, click to switch'),
      row('Double-click session title', 'Rename session inline'),
    ],
  },
  {
    title: 'Touch gestures',
    touchOnly: true,
    rows: [
      row('Tap atom', 'Select atom and open popup'),
      row('Drag atom', 'Move a single atom'),
      row('Long press → Drag', 'Move atom and all its descendants as a group'),
      row('Drag on empty space', 'Pan the canvas'),
      row('Pinch', 'Zoom in / out'),
    ],
  },
  {
    title: 'Keyboard',
    rows: [
      row('F1', 'Open / close this help'),
      row('Esc', 'Close this help'),
      row('Ctrl + Z', 'Undo last action'),
      row('Ctrl + Shift + Z', 'Redo'),
      row('Ctrl + Y', 'Redo (alternative)'),
    ],
  },
]
