// HTTP requests through the host's http facility (only to the addresses its scope allows).
import { invoke } from './core'

export interface HttpInit {
  method?: string
  headers?: Record<string, string> | [string, string][]
  body?: string | Uint8Array | ArrayBuffer | null
  /** Limit for the whole exchange, in milliseconds (none by default). */
  timeoutMs?: number
  /** Redirects to follow (20 by default); 0 answers the redirect itself. */
  maxRedirects?: number
  signal?: AbortSignal
}

interface ResponseHead {
  status: number
  statusText: string
  url: string
  headers: [string, string][]
  rid: number
}

function toBase64(bytes: Uint8Array): string {
  let text = ''
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  }
  return btoa(text)
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const raw = atob(text)
  const bytes = new Uint8Array(raw.length)
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i)
  return bytes
}

function bodyBytes(body: HttpInit['body']): Uint8Array | null {
  if (body === undefined || body === null) return null
  if (typeof body === 'string') return new TextEncoder().encode(body)
  if (body instanceof Uint8Array) return body
  return new Uint8Array(body)
}

function abortError(): Error {
  const e = new Error('The request was aborted')
  e.name = 'AbortError'
  return e
}

// Statuses whose response carries no body by definition.
const nullBodyStatus = new Set([101, 204, 205, 304])

/** Like the web's fetch, for the host's http facility; resolves with a standard Response. */
export async function fetch(url: string, init: HttpInit = {}): Promise<Response> {
  const { signal } = init
  if (signal?.aborted) throw abortError()
  const headers = Array.isArray(init.headers) ? init.headers : Object.entries(init.headers ?? {})
  const body = bodyBytes(init.body)
  const rid = await invoke<number>('plugin:http|fetch', {
    request: {
      method: init.method ?? 'GET',
      url,
      headers,
      body: body ? toBase64(body) : null,
      timeoutMs: init.timeoutMs ?? null,
      maxRedirects: init.maxRedirects ?? null,
    },
  })
  const onAbort = () => void invoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined)
  signal?.addEventListener('abort', onAbort)
  try {
    if (signal?.aborted) {
      onAbort()
      throw abortError()
    }
    let head: ResponseHead
    try {
      head = await invoke<ResponseHead>('plugin:http|fetch_send', { rid })
    } catch (e) {
      if (signal?.aborted) throw abortError()
      throw e
    }
    const data = fromBase64(await invoke<string>('plugin:http|fetch_read_body', { rid: head.rid }))
    const noBody = nullBodyStatus.has(head.status) || (init.method ?? 'GET').toUpperCase() === 'HEAD'
    const response = new Response(noBody ? null : data, {
      status: head.status,
      statusText: head.statusText,
      headers: head.headers,
    })
    Object.defineProperty(response, 'url', { value: head.url })
    return response
  } finally {
    signal?.removeEventListener('abort', onAbort)
  }
}
