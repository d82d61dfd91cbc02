// The atom colours offered by the card's palette, in the order shown.
export interface Swatch {
  label: string
  value: string
}

export const SWATCHES: readonly Swatch[] = [
  { label: 'Dark red', value: '#7a1a1a' },
  { label: 'Dark blue', value: '#1b3464' },
  { label: 'Terracotta', value: '#b85c38' },
  { label: 'Green', value: '#25d366' },
  { label: 'Ochre', value: '#c8861a' },
  { label: 'Azure', value: '#2b7fd4' },
]
