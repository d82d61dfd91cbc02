// A web page captured by the browser extension, as the native bridge delivers it.

export const EXTRACT_EVENT = 'kavri://extract'

export interface ExtractPayload {
  html: string
  source_url: string | null
  source_title: string | null
}
