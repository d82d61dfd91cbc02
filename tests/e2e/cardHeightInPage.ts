// Loaded into the real page by mapOpening.test.ts: the height the layout works
// out from a card's text beside the height the card is drawn with, for every
// drawn card. Reachable as window.__kavriCardHeights.
import { cardHeight, pageTextWidth } from '../../frontend/components/card/cardHeight'

/* eslint-disable @typescript-eslint/no-explicit-any */
function store(id: string): any {
  return (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get(id)
}

;(window as unknown as { __kavriCardHeights: unknown }).__kavriCardHeights = {
  /** Every drawn card: its title, the height it is drawn with and the one worked out from its text. */
  compare() {
    const atoms = store('atoms')
    const settings = store('settings')
    const textWidth = pageTextWidth()
    const touch = document.documentElement.hasAttribute('data-touch')
    const parents = new Set(atoms.atoms.map((a: { parent_id: string | null }) => a.parent_id))
    return [...document.querySelectorAll<HTMLElement>('.canvas-card')].map((el) => {
      const id = el.dataset.atomId!
      const atom = atoms.atoms.find((a: { id: string }) => a.id === id)
      const depth = Number(el.querySelector<HTMLElement>('.atom-card')?.dataset.depth ?? 0)
      const worked = cardHeight({ ...atom, depth }, parents.has(id), { preview: settings.previewDescription, touch, textWidth })
      return { title: atom.title as string, drawn: el.getBoundingClientRect().height / Number(document.querySelector<HTMLElement>('[data-testid="canvas"]')!.dataset.zoom), worked }
    })
  },
}
