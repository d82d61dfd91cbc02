// Cutting texts to a number of characters. A character is a code point: a
// character outside the basic plane (an emoji, say) is two UTF-16 units in a
// JavaScript string and must never be cut in half.

/** How many characters of a title a card shows; a longer title is cut there. */
export const TITLE_CHARS = 60

/** Where the text's first `limit` characters end, in UTF-16 units. */
function endOfChars(text: string, limit: number): number {
  let end = 0
  for (let count = 0; count < limit && end < text.length; count++) {
    const unit = text.charCodeAt(end)
    const pair = unit >= 0xd800 && unit <= 0xdbff && end + 1 < text.length
    const next = pair ? text.charCodeAt(end + 1) : 0
    end += pair && next >= 0xdc00 && next <= 0xdfff ? 2 : 1
  }
  return end
}

/** The text's first `limit` characters (the whole text when it is not longer). */
export function firstChars(text: string, limit: number): string {
  const end = endOfChars(text, limit)
  return end >= text.length ? text : text.slice(0, end)
}

/** The text's first `limit` characters followed by "…" when it is longer; else the text itself. */
export function cutWithEllipsis(text: string, limit: number): string {
  const end = endOfChars(text, limit)
  return end >= text.length ? text : text.slice(0, end) + '…'
}
