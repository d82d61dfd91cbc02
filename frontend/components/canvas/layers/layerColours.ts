// The colours the 2D layers of the map draw in: the theme's surface, border and
// bond colours, read from its variables again only when the theme changes. What
// a layer has drawn keeps the colours of its drawing, so a layer draws again
// when the theme changes (`onThemeChange`).

export interface LayerColours {
  surface: string
  border: string
  bond: string
}

const FALLBACK: LayerColours = { surface: '#161618', border: '#3c3c44', bond: '#3c3c44' }
let cache: { theme: string | null; colours: LayerColours } | null = null

/** The theme's surface, border and bond colours. */
export function layerColours(): LayerColours {
  const root = document.documentElement
  const theme = root.getAttribute('data-theme')
  if (cache && cache.theme === theme) return cache.colours
  const cs = getComputedStyle(root)
  const v = (name: string, fallback: string) => cs.getPropertyValue(name).trim() || fallback
  const colours = {
    surface: v('--color-surface', FALLBACK.surface),
    border: v('--color-border', FALLBACK.border),
    bond: v('--color-bond', FALLBACK.bond),
  }
  cache = { theme, colours }
  return colours
}

/** Calls `changed` whenever the document's theme changes; returns the function that stops it. */
export function onThemeChange(changed: () => void): () => void {
  const observer = new MutationObserver(changed)
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] })
  return () => observer.disconnect()
}
