// Noise filter: drops filler paragraphs (polite openers, closing offers, calls to
// like/share/subscribe) and closing filler sentences, in English and Italian; an
// optional model pass then removes what the patterns miss. Neither pass throws.
import { errorText } from '../api/errorText'
import { callParserText, type ParserOptions } from '../providers/parser'
import { NOISE_PROMPT } from './prompts'

const PARAGRAPH_PATTERNS: readonly RegExp[] = [
  /^(sure|certainly|of course|absolutely|happy to help|great question|glad you asked|no problem)[!,.]?\s*$/i,
  /^(let me know if (you have|there are) (any |more )?questions?)[.!]?\s*$/i,
  /^(feel free to (reach out|ask|contact( me)?|get in touch))[.!]?\s*$/i,
  /^(i hope (this|that) (was |is )?(helpful|useful|clear|what you (were |were looking for|needed)))[.!]?\s*$/i,
  /^(does this (make sense|help|answer your question))[?.!]?\s*$/i,
  /^(if (you found|you('ve)? enjoyed|you liked) this (article|post|content|helpful))/i,
  /^(don't forget to (like|share|subscribe)|like and subscribe|share this (article|post|content))/i,
  /^(leave a comment (below|down below)|let me know in the comments?)/i,
  /^(subscribe (to|for) (my|the|our)|follow (me|us) on|check out my (blog|channel|newsletter))/i,
  /^(hit the (bell|notification)|click the (like|subscribe))/i,
  /^(certo|certamente|assolutamente|con piacere|figurati)[!,.]?\s*$/i,
  /^(fammi sapere se hai (altre |qualche )?domande?)[.!]?\s*$/i,
  /^(spero (che questo|di essere stato) (ti )?(sia stato |abbia |sia )?(utile|chiaro|d'aiuto))[.!]?\s*$/i,
]

// Closing sentences cut off the end of the last paragraph. Each needs white space
// before the phrase; that white space goes with it. The look-behind finds the phrase
// itself, and trimming the end of what stands before it removes the white space,
// which keeps the search linear on long runs of blanks.
const TAIL_PATTERNS: readonly RegExp[] = [
  /(?<=\s)let me know if (you have|there are) (any |more )?questions?\.?\s*$/i,
  /(?<=\s)feel free to (reach out|ask|contact( me)?|get in touch)\.?\s*$/i,
  /(?<=\s)i hope (this|that) (was |is )?(helpful|useful|clear)\.?\s*$/i,
  /(?<=\s)does this (make sense|help)\??\s*$/i,
  /(?<=\s)let me know in the comments?\.?\s*$/i,
  /(?<=\s)fammi sapere se hai (altre |qualche )?domande?\.?\s*$/i,
]

/**
 * The text cut at every run of two or more line ends: line feeds, or carriage
 * returns alone (a CR before a line feed is part of that line end, so a CRLF
 * text keeps its paragraphs together). One pass; a pattern of that alternation
 * is tried at every character by the web view's engine, slowly on a large page.
 */
export function splitParagraphs(text: string): string[] {
  const parts: string[] = []
  let from = 0
  /** Where the run of line ends being read began; -1 outside one. */
  let run = -1
  for (let i = 0; i <= text.length; i++) {
    const c = text.charCodeAt(i)
    if (c === 10 || (c === 13 && text.charCodeAt(i + 1) !== 10)) {
      if (run < 0) run = i
      continue
    }
    if (run >= 0 && i - run >= 2) {
      parts.push(text.slice(from, run))
      from = i
    }
    run = -1
  }
  parts.push(text.slice(from))
  return parts
}

export function filterNoise(text: string): string {
  const kept = splitParagraphs(text).filter((p) => {
    const t = p.trim()
    return t !== '' && !PARAGRAPH_PATTERNS.some((re) => re.test(t))
  })
  if (kept.length > 0) {
    let last = kept[kept.length - 1]
    for (const re of TAIL_PATTERNS) {
      const m = re.exec(last)
      if (m) last = last.slice(0, m.index)
      last = last.trimEnd()
    }
    kept[kept.length - 1] = last
  }
  return kept.join('\n\n').trim()
}

/** The fixed model of the accurate pass with the Anthropic provider. */
export const NOISE_MODEL_CLAUDE = 'claude-haiku-4-5-20251001'

/**
 * Model of the accurate pass: the fixed Claude Haiku id with the Anthropic provider;
 * with any other provider that provider's own parser model, since the Claude id
 * means nothing to it.
 */
export function noiseModelFor(parserProvider: string, parserModel: string): string {
  return parserProvider === 'claude' ? NOISE_MODEL_CLAUDE : parserModel
}

export async function removeNoiseWithModel(text: string, options: ParserOptions): Promise<string> {
  const { settings } = options
  const model = noiseModelFor(String(settings.parserProvider), String(settings.parserModel))
  try {
    const answer = await callParserText(text, NOISE_PROMPT, options, model)
    // A reply cut off at the output limit holds only the beginning of the text: using it
    // would silently drop the rest, so the text stays as it is.
    if (answer.cutOff) throw new Error('the reply was cut off at the model\'s output limit')
    const reply = answer.text.trim()
    return reply === '' ? text : reply
  } catch (err) {
    console.warn(`[noise-haiku] failed, returning original text — ${errorText(err)}`)
    return text
  }
}
