// Markdown as its reader sees its characters: a character reference ("&rarr;",
// "&#32;", "&lt;") written in text reads as the character it stands for, as
// the rendered document shows it; in code (a code block, a pre element, a code
// span) it stays as written. Marks, links and tags are left as they stand.
import { decodeHTMLStrict } from 'entities'
import { scanMarkdownLines } from './markdownLines'

/**
 * Where the code spans of a line stand: a run of backticks opens one that the
 * next run of as many closes. Each run is looked at once, so hostile lines of
 * unclosed runs cost no more than others.
 */
function codeSpans(line: string): [start: number, end: number][] {
  const runs = Array.from(line.matchAll(/`+/g), (m) => ({ at: m.index, length: m[0].length }))
  /** For each run, the index of the next run of the same length; -1 when there is none. */
  const next = new Array<number>(runs.length)
  const later = new Map<number, number>()
  for (let i = runs.length - 1; i >= 0; i--) {
    next[i] = later.get(runs[i].length) ?? -1
    later.set(runs[i].length, i)
  }
  const spans: [number, number][] = []
  for (let i = 0; i < runs.length; ) {
    const close = next[i]
    if (close < 0) {
      i++
      continue
    }
    spans.push([runs[i].at, runs[close].at + runs[close].length])
    i = close + 1
  }
  return spans
}

/** A line of text with its character references decoded outside code spans; only a reference that ends in ";" counts. */
function decodeLine(line: string): string {
  let out = ''
  let from = 0
  for (const [start, end] of codeSpans(line)) {
    out += decodeHTMLStrict(line.slice(from, start)) + line.slice(start, end)
    from = end
  }
  return out + decodeHTMLStrict(line.slice(from))
}

/** The Markdown text with every character reference outside code decoded once. */
export function shownMarkdown(text: string): string {
  if (!text.includes('&')) return text
  let out = ''
  let from = 0
  scanMarkdownLines(text, (start, end, kind) => {
    if (kind !== 'text') return
    out += text.slice(from, start) + decodeLine(text.slice(start, end))
    from = end
  })
  return out + text.slice(from)
}
