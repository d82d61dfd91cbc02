// Loaded into the real page by hostileInputs.test.ts: the parse entry points as the
// program bundles them, reachable from the test as window.__kavriHostile. Each
// runs on the web view's own parser (DOMParser), with its depth cap.
import { createPinia, setActivePinia } from 'pinia'
import { bodyMedia } from '../../frontend/components/card/cardText'
import { newAtom, type Atom } from '../../frontend/data/records'
import { markdownItems } from '../../frontend/parsing/markdownBlocks'
import { shownMarkdown } from '../../frontend/parsing/markdownShown'
import { expandHtml, expandMarkdown, parseTextToAtoms } from '../../frontend/parsing/pipeline'
import { detectTextKind, htmlToText, rootTitleOf, splitHtmlHeadings, splitMarkdownSections } from '../../frontend/parsing/textParsers'
import { sessionTitleOf } from '../../frontend/parsing/sessionTitle'
import { useParserOptions } from '../../frontend/stores/parserOptions'
import { useSettingsStore } from '../../frontend/stores/settings'

setActivePinia(createPinia())

const atom = (raw: string): Atom =>
  newAtom({ id: 'hostile', session_id: 's', title: 'Hostile', body: '', timestamp: 1, raw_content: raw, depth: 1 })

;(window as unknown as { __kavriHostile: unknown }).__kavriHostile = {
  detectTextKind,
  splitMarkdownSections,
  splitHtmlHeadings: (text: string) => splitHtmlHeadings(text, true),
  rootTitleOf: (text: string) => rootTitleOf(text, 'fallback'),
  markdownItems,
  shownMarkdown,
  htmlToText,
  bodyMedia,
  /** A question's answer, parsed as a first start's question is ("ai", noise kept). */
  answer: (text: string) => parseTextToAtoms(text, 's', 'Question', true, 'ai', useParserOptions()),
  /** A page imported "Syntactic", noise filtered, as the import dialog does. */
  pageImport: (text: string) => parseTextToAtoms(text, 's', 'Page', false, 'syntactic', useParserOptions()),
  /** "+" on an atom of a chat session, then the media its children's popups list. */
  chatExpansion: (raw: string) => expandMarkdown(atom(raw), 's').map((a) => bodyMedia(a.body)),
  /** "+" on an atom of a page session. */
  pageExpansion: (raw: string) => expandHtml(atom(raw), 's'),
  /** A page imported "Syntactic" with deep parsing, noise filtered. */
  deepPageImport: async (text: string) => {
    useSettingsStore().syntacticDeep = true
    try {
      return await parseTextToAtoms(text, 's', 'Page', false, 'syntactic', useParserOptions())
    } finally {
      useSettingsStore().syntacticDeep = false
    }
  },
  /** The title of a session made from a question typed or pasted. */
  sessionTitle: sessionTitleOf,
}
