// Markdown as its reader sees its characters: a character reference ("&rarr;",
// "&#32;", "&lt;") written in text reads as the character it stands for, as
// the rendered document shows it; in code (a code block, a pre element, a code
// span) it stays as written. Marks, links and tags are left as they stand.
import { decodeHTMLStrict } from 'entities'
import { codeSpans, scanMarkdownLines } from './markdownLines'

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
