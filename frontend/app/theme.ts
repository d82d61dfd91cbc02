// The colour theme: a word under "kavri-theme" in local storage, shown as the
// "data-theme" attribute of the document's root element.

export const THEME_STORAGE_KEY = 'kavri-theme'
export type ThemeName = 'dark' | 'light'

/** The stored theme: "light" only when exactly that word is stored. */
export function storedTheme(): ThemeName {
  try {
    return localStorage.getItem(THEME_STORAGE_KEY) === 'light' ? 'light' : 'dark'
  } catch {
    return 'dark'
  }
}

/** Applies the stored theme to the document root; writes nothing. */
export function applyStoredTheme(doc: Document = document): void {
  doc.documentElement.setAttribute('data-theme', storedTheme())
}

/** Switches the live theme and stores the choice. */
export function setTheme(theme: ThemeName, doc: Document = document): void {
  doc.documentElement.setAttribute('data-theme', theme)
  try {
    localStorage.setItem(THEME_STORAGE_KEY, theme)
  } catch {
    // Storage unavailable: the theme holds for this run only.
  }
}
