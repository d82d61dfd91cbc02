// Fixed sizes and steps of the map view.

/** Every card is drawn this wide. */
export { CARD_WIDTH } from '../../map/placement'
/** Height taken for a card whose rendered height is not known. */
export const DEFAULT_CARD_HEIGHT = 50
/** Field origin while the session has no atoms. */
export const EMPTY_ORIGIN = { x: 800, y: 600 } as const
/** Room kept around the atoms on every side of the field. */
export const FIELD_MARGIN = 800
/** The field is never smaller than this. */
export const MIN_FIELD = { width: 2400, height: 1800 } as const
export const SKIA_POPOVER_WIDTH = 240
export const LONG_PRESS_MS = 500
export const DRAG_THRESHOLD = 5
export const FIT_ZOOM = 0.8
export const ZOOM_STEP = 0.08
export const ZOOM_MIN = 0.15
export const ZOOM_MAX = 2
/**
 * The largest width or height (px) the web view lays an element out at: a
 * larger size is cut to it, and what lies beyond cannot be scrolled to. The
 * field is drawn at its size times the zoom, so it must stay within this at
 * the largest zoom (the places' limit, PLACE_LIMIT, keeps it there).
 */
export const LAYOUT_LIMIT = 2 ** 25
/** Space left above and to the left of the origin when a session is first shown. */
export const SCROLL_INSET = 48
/** The head card stands this far below the top edge when head mode centres on it. */
export const HEAD_TOP_OFFSET = 60
/** Height fit takes for a card, unless it was drawn taller. */
export const FIT_CARD_HEIGHT = 80
/** Gap between the steps of the DeepSearch flash along a chain. */
export const FLASH_STEP_MS = 65
/** Breadcrumb titles longer than this are cut. */
export const BREADCRUMB_CHARS = 22
/** How long the device vibrates when a group drag starts. */
export const GROUP_VIBRATE_MS = 30

/**
 * Below this zoom cards are drawn as boxes on one 2D canvas: their text is
 * unreadable anyway. The smallest card title (12 px) is 6 screen pixels here,
 * about the least that can still be read; so a small map that fits the window
 * only a little below the fit zoom still shows its titles.
 */
export const FAR_ZOOM = 0.5
/** Cards this far (in screen pixels) outside the visible area are still rendered. */
export const CULL_MARGIN_PX = 240
/** Height taken for culling a card whose height is not yet known. */
export const CULL_CARD_HEIGHT = 160
/**
 * A run of wheel steps only moves and scales what is drawn; the map is drawn
 * again for the new zoom once the wheel has rested this long.
 */
export const WHEEL_REST_MS = 150
/** Work (in ms) that bringing cards in or taking them out may take in one frame. */
export const FRAME_BUDGET_MS = 10
/** A layer whose last drawing took longer than this (ms) is drawn again only once the wheel rests. */
export const LAYER_DRAW_MS = 8
