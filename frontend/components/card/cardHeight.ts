// The height of a closed card worked out from its text, for cards that are not
// drawn yet: the layout places them by it, and the canvas corrects the places
// once they are drawn. The numbers are those of AtomCard's style: a change
// there belongs here too (the end-to-end test of a map as it opens compares
// the two on every drawn card).
import { CARD_WIDTH } from '../../map/placement'
import { cardTitle, hasPreview } from './cardText'

/** What the face of a card shows. */
export interface CardFace {
  title: string
  body: string
  depth?: number
  raw_content?: string
  children_parsed?: boolean
  unstructured?: boolean
}

/** Width in CSS pixels of a text set in the card's font at a size and weight. */
export type TextWidth = (text: string, fontPx: number, weight: number) => number

export interface CardLook {
  /** The setting that shows a body preview on the card. */
  preview: boolean
  /** Touch mode: larger buttons. */
  touch: boolean
  textWidth: TextWidth
}

const BORDER = 1
const TITLE_LINE = 1.35
const PREVIEW_FONT = 11
const PREVIEW_LINE = 1.4
const PREVIEW_LINES = 2
const PREVIEW_GAP = 4
/** The "···" under a preview cut short. */
const MORE_HEIGHT = 10
const ROW_GAP = 6
const CONTROL_GAP = 4
const EXPAND_SIZE = 20
const TOUCH_BUTTON = 36
const FOLD_WIDTH = 16
const FOLD_HEIGHT = 14
const TREE_GAP = 1
/** The "~" of a card without structure, in the 14 px bold of the row. */
const MARK_WIDTH = 9
const MARK_HEIGHT = 19

/** Title size, weight and inner spacing of a card at its depth in the tree. */
function depthStyle(depth: number): { font: number; weight: number; padX: number; padY: number } {
  if (depth <= 0) return { font: 14, weight: 600, padX: 12, padY: 8 }
  if (depth === 1) return { font: 13, weight: 500, padX: 12, padY: 8 }
  return { font: 12, weight: 400, padX: 10, padY: 5 }
}

/**
 * How many lines a text takes in a box of the given width, as the card sets it:
 * runs of white space are one blank, lines break at blanks and after hyphens,
 * and a word wider than the box breaks anywhere. Counting stops past `limit`.
 */
export function lineCount(text: string, width: number, measure: (s: string) => number, limit = Infinity): number {
  const words = text.split(/\s+/).filter((w) => w !== '')
  if (words.length === 0) return 0
  const space = measure(' ')
  let lines = 1
  let used = 0
  const breakLine = () => {
    lines++
    used = 0
  }
  for (const word of words) {
    // A hyphen is a place to break, as the browser takes it.
    const parts = word.split(/(?<=-)/)
    for (let i = 0; i < parts.length; i++) {
      const part = parts[i]
      const w = measure(part)
      const lead = i === 0 && used > 0 ? space : 0
      if (used + lead + w <= width + 0.01) {
        used += lead + w
        continue
      }
      if (used > 0) breakLine()
      if (lines > limit) return lines
      if (w <= width + 0.01) {
        used = w
        continue
      }
      // Wider than the box: broken between its characters.
      for (const ch of part) {
        const c = measure(ch)
        if (used + c > width + 0.01 && used > 0) {
          breakLine()
          if (lines > limit) return lines
        }
        used += c
      }
    }
  }
  return lines
}

/** The height a closed card is drawn with, worked out from what its face shows. */
export function cardHeight(a: CardFace, hasChildren: boolean, look: CardLook): number {
  const { font, weight, padX, padY } = depthStyle(a.depth ?? 0)
  const inner = CARD_WIDTH - 2 * BORDER - 2 * padX
  // The controls beside the title: "~", "+", and the fold and layout buttons.
  const expandable = !!a.raw_content && !a.children_parsed && !hasChildren && !a.unstructured
  const controls: { w: number; h: number }[] = []
  if (a.unstructured) controls.push({ w: MARK_WIDTH, h: MARK_HEIGHT })
  if (expandable) controls.push({ w: look.touch ? TOUCH_BUTTON : EXPAND_SIZE, h: look.touch ? TOUCH_BUTTON : EXPAND_SIZE })
  if (hasChildren) {
    const fold = look.touch ? TOUCH_BUTTON : FOLD_HEIGHT
    controls.push({ w: look.touch ? TOUCH_BUTTON : FOLD_WIDTH, h: fold + TREE_GAP + FOLD_HEIGHT })
  }
  const controlsWidth = controls.reduce((s, c) => s + c.w, 0) + CONTROL_GAP * Math.max(0, controls.length - 1)
  const controlsHeight = controls.reduce((h, c) => Math.max(h, c.h), 0)
  const titleWidth = inner - ROW_GAP - controlsWidth
  const titleLines = Math.max(1, lineCount(cardTitle(a.title), titleWidth, (s) => look.textWidth(s, font, weight)))
  let height = 2 * BORDER + 2 * padY + Math.max(titleLines * font * TITLE_LINE, controlsHeight)
  if (look.preview && hasPreview(a.title, a.body)) {
    const lines = lineCount(a.body, inner, (s) => look.textWidth(s, PREVIEW_FONT, 400), PREVIEW_LINES)
    height += PREVIEW_GAP + Math.min(lines, PREVIEW_LINES) * PREVIEW_FONT * PREVIEW_LINE
    if (lines > PREVIEW_LINES) height += MORE_HEIGHT
  }
  return height
}

/**
 * Text widths from the web view's own font engine (a 2D canvas in the page's
 * font), each character's width kept once per size and weight; where no 2D
 * canvas is at hand (tests without one), an average character width.
 */
export function pageTextWidth(doc: Document | undefined = typeof document === 'undefined' ? undefined : document): TextWidth {
  let ctx: CanvasRenderingContext2D | null = null
  try {
    const canvasOk = doc && typeof HTMLCanvasElement !== 'undefined' && !/jsdom/i.test(globalThis.navigator?.userAgent ?? '')
    ctx = canvasOk ? (doc.createElement('canvas').getContext('2d') as CanvasRenderingContext2D | null) : null
  } catch {
    ctx = null
  }
  const family = (doc && doc.documentElement && getComputedStyle(doc.documentElement).fontFamily) || 'sans-serif'
  const widths = new Map<string, Map<string, number>>()
  return (text, fontPx, weight) => {
    const key = `${weight} ${fontPx}px`
    let table = widths.get(key)
    if (!table) {
      table = new Map()
      widths.set(key, table)
    }
    let total = 0
    for (const ch of text) {
      let w = table.get(ch)
      if (w === undefined) {
        if (ctx) {
          ctx.font = `${key} ${family}`
          w = ctx.measureText(ch).width
        } else w = fontPx * 0.6
        table.set(ch, w)
      }
      total += w
    }
    return total
  }
}
