// The colours the 2D layers of the map draw in: the theme's surface and border
// colours, read from its variables again only when the theme changes.

export interface LayerColours {
  surface: string
  border: string
}

const FALLBACK: LayerColours = { surface: '#161618', border: '#3c3c44' }
let cache: { theme: string | null; colours: LayerColours } | null = null

/** The theme's surface and border colours. */
export function layerColours(): LayerColours {
  const root = document.documentElement
  const theme = root.getAttribute('data-theme')
  if (cache && cache.theme === theme) return cache.colours
  const cs = getComputedStyle(root)
  const v = (name: string, fallback: string) => cs.getPropertyValue(name).trim() || fallback
  const colours = { surface: v('--color-surface', FALLBACK.surface), border: v('--color-border', FALLBACK.border) }
  cache = { theme, colours }
  return colours
}
