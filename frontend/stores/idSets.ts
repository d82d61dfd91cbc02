// Sets of atom ids as the stores keep them: held in shallow refs and replaced,
// never changed in place, and kept as they are when nothing changes, so that
// nothing derived from them is worked out again for nothing.

/** The set with the id in it (on) or out of it; the same set when nothing changes. */
export function withSet(set: ReadonlySet<string>, id: string, on: boolean): ReadonlySet<string> {
  if (set.has(id) === on) return set
  const next = new Set(set)
  if (on) next.add(id)
  else next.delete(id)
  return next
}

/** The set without the given ids; the same set when it holds none of them. */
export function withoutIds(set: ReadonlySet<string>, ids: ReadonlySet<string>): ReadonlySet<string> {
  if (![...ids].some((id) => set.has(id))) return set
  const next = new Set(set)
  for (const id of ids) next.delete(id)
  return next
}
