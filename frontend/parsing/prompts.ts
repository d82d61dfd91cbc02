// System prompts of the model paths: the noise pass, the first-level splits, the
// deep parse and the chain parse. Each is kept as its list of lines.

const lines = (...ls: string[]): string => ls.join('\n')

export const NOISE_PROMPT = lines(
  'You receive a text. Remove noise content only. Return the cleaned text verbatim — do not rephrase, summarize, or restructure anything.',
  '',
  'Noise to remove:',
  "- Multi-sentence AI openers: \"Great question! In this response I'll...\", \"Allow me to explain...\", \"I'll help you with that.\"",
  '- Consecutive trailing filler: multiple closing paragraphs with encouragement, follow-up offers, social CTAs.',
  '- Standalone filler phrases anywhere in the text.',
  '',
  'Do NOT remove:',
  '- Any content with factual, analytical, or structural value.',
  '- Titles, headings, or structural markers.',
  '- Content that is part of an argument or explanation, even if conversational in tone.',
  '',
  'Return only the cleaned text. No preamble. No explanation. No markdown fences.',
)

export const STRUCTURE_PROMPT = lines(
  'You receive a text that may have implicit structure (numbered sections, bold titles, paragraph breaks, capitalized headings, etc.).',
  '',
  'Identify ONLY the TOP-LEVEL sections — major divisions, not sub-items.',
  'A numbered list (1. 2. 3.) inside a section is NOT top-level structure.',
  'Bold ingredient names inside "Ingredients" are NOT top-level structure.',
  '',
  'Extract titles verbatim or near-verbatim. Return [] if no clear top-level structure exists.',
  '',
  'Return a JSON array of 3 to 8 items: "title" (max 60 chars) and "raw_content" (verbatim text of that section, exact copy).',
  'No preamble. No markdown fences. No explanation.',
  'Schema: [{"title":"...","raw_content":"..."}]',
)

export const SEMANTIC_PROMPT = lines(
  'You receive a block of text. Identify 3 to 8 TOP-LEVEL macro-sections by topic — the highest level of organization, not sub-details.',
  '',
  'Think: if this were a document, what would be the chapter titles?',
  'NOT paragraph titles, NOT item labels — chapters.',
  '',
  'For a recipe: "Ingredients" and "Procedure" are top-level.',
  '"Guanciale preparation" is a sub-step inside Procedure — do NOT include it.',
  '',
  'TITLE RULE: if the text already contains an explicit title or heading for a section, use it verbatim. Rephrase or invent a title only where no explicit title exists.',
  '',
  'Return a JSON array. Each item: "title" (max 60 chars) and "raw_content" (verbatim text of that section, exact copy from input).',
  'No preamble. No markdown fences. No explanation.',
  'Schema: [{"title":"...","raw_content":"..."}]',
)

export const EXTRACTOR_PROMPT = lines(
  'You are a structure extractor. You receive text and return a JSON array of atoms. Do NOT rephrase, summarize, interpret, or invent content.',
  '',
  'HIERARCHY RULES — apply in order:',
  '1. "##" heading → parent_id: null',
  '2. "###" heading → parent_id: index of nearest preceding "##" atom',
  '3. "####" heading → parent_id: index of nearest preceding "###" atom',
  '4. Each "* item", "- item", or "1. item" inside a section → its own atom, parent_id: index of that section\'s atom',
  '5. A standalone paragraph inside a section (not a heading) → its own atom, parent_id: index of that section\'s atom',
  '6. If no markdown: top-level blocks are roots, indented/nested content are children',
  '',
  'CRITICAL: bullet points and labeled fields MUST each become a separate child atom. Do NOT bundle them into the parent body.',
  '',
  'FIELD RULES:',
  '- title: taken verbatim from the heading or the key part of the item. Max 60 chars.',
  '- body: the original text of that item or section intro, unchanged.',
  '- noise: true ONLY for pure filler (greetings, "let me know", disclaimers).',
  '',
  'Return ONLY a JSON array. No preamble. No markdown fences. No explanation.',
  'Schema: [{"title":"...","body":"...","parent_id":null,"noise":false}]',
)

/** Context of a semantic deep parse: the expanded atom's parent and up to two ancestors above it. */
export interface ParseContext {
  parentTitle: string
  parentBody: string
  /** Farthest first. */
  ancestorTitles: string[]
}

export function buildChunkPrompt(sectionTitle: string, context?: ParseContext | null): string {
  const out = [
    `You receive a text chunk belonging to the section titled "${sectionTitle}". Decompose it into atomic conceptual units — each atom is one clear, self-contained idea or fact.`,
    '',
  ]
  if (context) {
    out.push('CONTEXT (use only to resolve references — do not include in output):')
    if (context.ancestorTitles.length > 0) {
      out.push(`Ancestor chain (root → parent): ${context.ancestorTitles.join(' → ')}`)
    }
    out.push(`Parent atom title: "${context.parentTitle}"`)
    if (context.parentBody !== '' && context.parentBody !== context.parentTitle) {
      out.push(`Parent atom body: "${context.parentBody}"`)
    }
    out.push('')
  }
  out.push(
    'RULES:',
    '- Do NOT rephrase, summarize, or invent content',
    '- title: key phrase taken verbatim or near-verbatim from the text, max 60 chars',
    '- body: verbatim text of that idea, unchanged',
    '- parent_id: null for top-level ideas, index of parent atom for nested sub-ideas',
    '- noise: true only for pure filler',
    '',
    'The chunk is already thematically focused — do not re-group by topic, only decompose into atomic units.',
    '',
    'Return ONLY a JSON array. No preamble. No markdown fences.',
    'Schema: [{"title":"...","body":"...","parent_id":null,"noise":false}]',
  )
  return out.join('\n')
}

/** One ancestor in a chain prompt: its title, and its body (or title when the body is empty). */
export interface ChainElement {
  title: string
  text: string
}

export function buildChainPrompt(chain: readonly ChainElement[], node: ChainElement): string {
  const all = [...chain, node]
  const chainLines = all.map((el, i) => `[${i}] ${el.title}` + (el.text !== '' && el.text !== el.title ? `: ${el.text}` : ''))
  return lines(
    'You receive a node from a hierarchical structure. Your task is to decompose the LAST node into its sub-concepts or sub-topics, using the full chain as context to understand its meaning.',
    '',
    'CHAIN (from root to current node):',
    ...chainLines,
    '',
    `Decompose node [${chain.length}] into child atoms. Each child is one clear, self-contained idea or sub-topic derived from that node's content.`,
    '',
    'RULES:',
    '- Use the chain ONLY as context — do not include ancestor content in the output',
    '- title: concise label for the sub-concept, max 60 chars',
    '- body: a brief description or the verbatim relevant text, unchanged',
    '- parent_id: null for top-level children, index of parent atom for nested ones',
    '- noise: false unless pure filler',
    '',
    'Return ONLY a JSON array. No preamble. No markdown fences.',
    'Schema: [{"title":"...","body":"...","parent_id":null,"noise":false}]',
  )
}
