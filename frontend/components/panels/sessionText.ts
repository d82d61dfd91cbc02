// Texts the sessions panel derives from a session record.
import type { Session } from '../../data/records'
import { cutWithEllipsis } from '../../parsing/textCut'

export const SUBTITLE_CUT = 48

/** The subtitle, or an internal session's query; cut to 48 characters plus "…"; '' when none. */
export function shownSubtitle(session: Session): string {
  let text = session.subtitle
  if ((text === null || text === undefined) && session.origin === 'internal') text = session.query
  if (typeof text !== 'string' || text === '') return ''
  return cutWithEllipsis(text, SUBTITLE_CUT)
}

const dateFormat = new Intl.DateTimeFormat('en-GB', {
  day: '2-digit',
  month: 'short',
  hour: '2-digit',
  minute: '2-digit',
  hour12: false,
})

/** "05 Mar, 14:07" in the local time zone. */
export function formatSessionDate(ms: number): string {
  return dateFormat.format(new Date(ms))
}

/** The details' rows after "Origin", each shown only when the record has a non-empty value. */
export function detailRows(session: Session): { label: string; value: string; kind: 'url' | 'text' | 'badge' }[] {
  const rows: { label: string; value: string; kind: 'url' | 'text' | 'badge' }[] = []
  if (typeof session.url === 'string' && session.url !== '') rows.push({ label: 'URL', value: session.url, kind: 'url' })
  if (typeof session.query === 'string' && session.query !== '') rows.push({ label: 'Query', value: session.query, kind: 'text' })
  if (typeof session.parserMode === 'string' && session.parserMode !== '') {
    rows.push({ label: 'Parser', value: session.parserMode, kind: 'badge' })
  }
  return rows
}
