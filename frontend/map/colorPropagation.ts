// Colour propagation: a coloured atom hands a fading copy of its colour down to
// every descendant. Pure functions; the atoms store applies the plan.
import type { Atom } from '../data/records'
import { childrenIndex, walkDescendants } from './tree'

const hex2 = (n: number): string => n.toString(16).padStart(2, '0')

/** Red, green and blue of a "#rgb", "#rrggbb" or "#rrggbbaa" text, or null. */
function hexChannels(hex: string): [number, number, number] | null {
  const digits = hex.slice(1)
  let full: string
  if (/^[0-9a-fA-F]{3}$/.test(digits)) full = digits.replace(/./g, (d) => d + d)
  else if (/^[0-9a-fA-F]{6}([0-9a-fA-F]{2})?$/.test(digits)) full = digits.slice(0, 6)
  else return null
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)) as [number, number, number]
}

/**
 * The base of a colour: the text itself when it starts with "#"; for an rgb()
 * or rgba() text its red, green and blue written as "#rrggbb"; otherwise null.
 */
export function colorBase(color: string | null | undefined): string | null {
  if (typeof color !== 'string') return null
  const c = color.trim()
  if (c.startsWith('#')) return c
  const m = /^rgba?\(\s*([0-9.]+)\s*[,\s]\s*([0-9.]+)\s*[,\s]\s*([0-9.]+)/i.exec(c)
  if (!m) return null
  const channels = [m[1], m[2], m[3]].map((v) => Math.min(255, Math.max(0, Math.round(Number(v)))))
  if (channels.some((v) => !Number.isFinite(v))) return null
  return '#' + channels.map(hex2).join('')
}

/** The alpha of a descendant at a level below the coloured atom, with two decimals. */
export function fadeAlpha(level: number): string {
  return Math.max(0.12, Math.pow(0.72, level)).toFixed(2)
}

/** The colour a descendant at `level` gets from `base`, or null when the base is not a usable colour. */
export function fadedColor(base: string, level: number): string | null {
  const rgb = hexChannels(base)
  if (!rgb) return null
  return `rgba(${rgb[0]},${rgb[1]},${rgb[2]},${fadeAlpha(level)})`
}

export interface ColorChange {
  id: string
  color: string | null
}

/**
 * The colour every descendant of `rootId` gets, depth first in list order (noise
 * atoms included): a faded copy of `color` by level, or null (cleared) when the
 * colour has no usable base. A parent loop is walked only once.
 */
export function propagationPlan(atoms: readonly Atom[], rootId: string, color: string | null | undefined): ColorChange[] {
  const base = colorBase(color)
  const out: ColorChange[] = []
  walkDescendants(rootId, childrenIndex(atoms), (child, level) => {
    out.push({ id: child.id, color: base === null ? null : fadedColor(base, level) })
  })
  return out
}

/** A copy of the record with the colour set, or without one for null. */
export function withColor(atom: Atom, color: string | null): Atom {
  const next = { ...atom }
  if (color === null) delete next.color
  else next.color = color
  return next
}
