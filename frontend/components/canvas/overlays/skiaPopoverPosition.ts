// Where the Skia link pop-over stands on screen, from the point that was clicked.

export const POPOVER_WIDTH = 240
const EDGE = 8
const ABOVE = 180
const BELOW = 16

/**
 * Left edge: centred on the click, kept 8 px inside the window.
 * Top edge: 180 px above the click, or 16 px below it when that would reach
 * higher than 8 px from the top.
 */
export function popoverPosition(clickX: number, clickY: number, windowWidth: number): { left: number; top: number } {
  const maxLeft = windowWidth - POPOVER_WIDTH - EDGE
  const left = Math.max(EDGE, Math.min(clickX - POPOVER_WIDTH / 2, maxLeft))
  const above = clickY - ABOVE
  return { left, top: above < EDGE ? clickY + BELOW : above }
}
