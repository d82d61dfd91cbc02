// Where the atom popup goes once it is drawn below its card: shifted left so
// that it ends 8 px inside the window, and above the card instead when its
// bottom comes within 8 px of the canvas's bottom edge.
export const POPUP_EDGE = 8

export interface DrawnBox {
  right: number
  bottom: number
}

export interface PopupPlacement {
  /** How far to move the popup left, in the popup's own (unscaled) pixels. */
  shift: number
  above: boolean
}

/**
 * `box` is the popup's rectangle on screen as first drawn, `scale` the field's
 * zoom (screen pixels per popup pixel), `windowWidth` the window's width and
 * `bottomLimit` the screen y of the canvas's (or the window's) bottom edge.
 */
export function placePopup(box: DrawnBox, scale: number, windowWidth: number, bottomLimit: number): PopupPlacement {
  const s = Number.isFinite(scale) && scale > 0 ? scale : 1
  const shift = box.right > windowWidth ? (box.right - (windowWidth - POPUP_EDGE)) / s : 0
  return { shift, above: box.bottom > bottomLimit - POPUP_EDGE }
}
