// "+" on a card: the expansion that the session's parser mode calls for. A chat
// session splits by Markdown, a page session by its HTML or Markdown hierarchy,
// every other session asks the parser model.
import { useAtomsStore } from '../stores/atoms'

/** The console prefix of a failed "+" in a session of this parser mode. */
export function expandFailureLabel(parserMode: string): string {
  if (parserMode === 'ai') return '[kavri:db] expandAtomMarkdown'
  if (parserMode === 'syntactic') return '[kavri:db] expandAtomHtml'
  return '[kavri:db] deepParseAtom'
}

/** Expands the atom as "+" does in a session of this parser mode. */
export function expandAtom(id: string, parserMode: string): Promise<void> {
  const atoms = useAtomsStore()
  if (parserMode === 'ai') return atoms.expandAtomMarkdown(id)
  if (parserMode === 'syntactic') return atoms.expandAtomHtml(id)
  return atoms.deepParseAtom(id)
}
