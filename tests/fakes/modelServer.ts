// Fake language-model servers for tests: one per wire format (Anthropic Messages,
// OpenAI Chat Completions, Gemini generateContent v1beta, local OpenAI-compatible),
// on loopback only. Each records every request and answers from a queue of scripted
// replies, then from a default reply. It answers CORS preflights; the local flavour
// refuses page origins outside a stock local model server's default list with 403.
import http from 'node:http'
import type { AddressInfo } from 'node:net'

export type WireFormat = 'anthropic' | 'openai' | 'gemini' | 'ollama'

/** Path prefix of the control routes (never recorded, never origin-checked). */
export const CONTROL_PREFIX = '/__fake/'

export interface RecordedRequest {
  method: string
  /** Path with query. */
  path: string
  /** Header names in lower case. */
  headers: Record<string, string>
  /** The parsed JSON body, or undefined when there was none or it was not JSON. */
  body: unknown
  rawBody: string
  receivedAt: number
}

export interface ScriptedReply {
  status?: number
  headers?: Record<string, string>
  /** An object is sent as JSON; a string as it stands. */
  body?: unknown
  /** Wait this long before answering (adds to the server's latency). */
  delayMs?: number
  /** Close the connection without answering. */
  dropConnection?: boolean
  /** Answer only once this settles (a server in the test's own process): the test decides when. */
  hold?: Promise<unknown>
}

export type Responder = (req: RecordedRequest) => ScriptedReply

export interface FakeServerOptions {
  format: WireFormat
  /** Port to listen on; 0 (default) picks a free one. */
  port?: number
  /**
   * "127.0.0.1" (default), or "localhost" to listen on 127.0.0.1 and, when the
   * machine has it, ::1 as well (a local model server is reached by that name).
   */
  host?: '127.0.0.1' | 'localhost'
  /** Delay before every answer, in milliseconds. */
  latencyMs?: number
  /** Check the Origin header like a stock local model server. Default: on for "ollama". */
  checkOrigin?: boolean
  /** Answer when the queue is empty; default: a text reply "ok" in the server's format. */
  respond?: Responder
}

/** Origins a stock local model server accepts by default; a request without Origin is accepted too. */
export function isDefaultAllowedOrigin(origin: string | undefined): boolean {
  if (origin === undefined) return true
  if (/^https?:\/\/(localhost|127\.0\.0\.1|0\.0\.0\.0)(:\d+)?$/i.test(origin)) return true
  return origin.startsWith('app://') || origin.startsWith('file://')
}

// ---- reply builders, one per wire format ------------------------------------------

export function anthropicTextReply(
  text: string,
  usage = { input_tokens: 11, output_tokens: 7 },
  extraBlocks: unknown[] = [],
): ScriptedReply {
  return {
    body: {
      id: 'msg_fake',
      type: 'message',
      role: 'assistant',
      model: 'fake',
      content: [...extraBlocks, { type: 'text', text }],
      stop_reason: 'end_turn',
      stop_sequence: null,
      usage,
    },
  }
}

export function openaiTextReply(
  text: string | null,
  usage: { prompt_tokens: number; completion_tokens: number } | null = { prompt_tokens: 13, completion_tokens: 5 },
): ScriptedReply {
  const body: Record<string, unknown> = {
    id: 'chatcmpl-fake',
    object: 'chat.completion',
    created: 1,
    model: 'fake',
    choices: [{ index: 0, message: { role: 'assistant', content: text }, finish_reason: 'stop' }],
  }
  if (usage) body.usage = { ...usage, total_tokens: usage.prompt_tokens + usage.completion_tokens }
  return { body }
}

export function geminiTextReply(
  text: string,
  usage: { promptTokenCount: number; candidatesTokenCount: number } | null = { promptTokenCount: 17, candidatesTokenCount: 3 },
): ScriptedReply {
  const body: Record<string, unknown> = {
    candidates: [{ content: { role: 'model', parts: [{ text }] }, finishReason: 'STOP', index: 0 }],
  }
  if (usage) body.usageMetadata = { ...usage, totalTokenCount: usage.promptTokenCount + usage.candidatesTokenCount }
  return { body }
}

export function textReply(format: WireFormat, text: string): ScriptedReply {
  switch (format) {
    case 'anthropic':
      return anthropicTextReply(text)
    case 'gemini':
      return geminiTextReply(text)
    default:
      return openaiTextReply(text)
  }
}

/** An error reply in the given format's usual error shape. */
export function errorReply(format: WireFormat, status: number, message: string, headers: Record<string, string> = {}): ScriptedReply {
  const body =
    format === 'anthropic'
      ? { type: 'error', error: { type: 'api_error', message } }
      : format === 'gemini'
        ? { error: { code: status, message, status: 'UNAVAILABLE' } }
        : { error: { message, type: 'server_error', code: null } }
  return { status, headers, body }
}

/**
 * A responder that refuses every request the way a careless service might: its error
 * message repeats the request's path with its query and every header it was sent, keys
 * included, whole and masked.
 */
export function echoingError(format: WireFormat, status = 401): Responder {
  return (req) => {
    const masked = Object.values(req.headers)
      .filter((v) => v.length > 16)
      .map((v) => `${v.slice(0, 8)}****${v.slice(-4)}`)
    return errorReply(format, status, `refused ${req.method} ${req.path} with headers ${JSON.stringify(req.headers)} (${masked.join(', ')})`)
  }
}

// ---- the server --------------------------------------------------------------------

export class FakeModelServer {
  readonly format: WireFormat
  readonly requests: RecordedRequest[] = []
  /** The most requests (other than preflights) that were waiting for their answer at one time. */
  maxInFlight = 0
  private inFlight = 0
  latencyMs: number
  private readonly queue: ScriptedReply[] = []
  private respond: Responder
  private readonly checkOrigin: boolean
  private readonly servers: http.Server[] = []
  private readonly wantedPort: number
  private readonly host: '127.0.0.1' | 'localhost'
  private boundPort = 0

  constructor(options: FakeServerOptions) {
    this.format = options.format
    this.latencyMs = options.latencyMs ?? 0
    this.checkOrigin = options.checkOrigin ?? options.format === 'ollama'
    this.respond = options.respond ?? (() => textReply(this.format, 'ok'))
    this.wantedPort = options.port ?? 0
    this.host = options.host ?? '127.0.0.1'
  }

  get port(): number {
    return this.boundPort
  }

  /** Origin of the server, e.g. http://127.0.0.1:40123. */
  get origin(): string {
    return `http://${this.host === 'localhost' ? 'localhost' : '127.0.0.1'}:${this.boundPort}`
  }

  /** The base URL a client library is given for this format. */
  get baseURL(): string {
    return this.format === 'openai' || this.format === 'ollama' ? `${this.origin}/v1` : this.origin
  }

  /** Requests other than CORS preflights. */
  get calls(): RecordedRequest[] {
    return this.requests.filter((r) => r.method !== 'OPTIONS')
  }

  enqueue(...replies: ScriptedReply[]): this {
    this.queue.push(...replies)
    return this
  }

  setResponder(respond: Responder): this {
    this.respond = respond
    return this
  }

  reset(): void {
    this.requests.length = 0
    this.queue.length = 0
    this.maxInFlight = this.inFlight
  }

  async start(): Promise<this> {
    const first = await this.listenOn(this.host === 'localhost' ? '127.0.0.1' : this.host, this.wantedPort)
    this.boundPort = first
    if (this.host === 'localhost') {
      // Also on ::1 where the machine has it, so "localhost" reaches us either way.
      await this.listenOn('::1', first).catch(() => undefined)
    }
    return this
  }

  async close(): Promise<void> {
    await Promise.all(
      this.servers.map(
        (s) =>
          new Promise<void>((resolve) => {
            s.close(() => resolve())
            s.closeAllConnections()
          }),
      ),
    )
    this.servers.length = 0
  }

  private listenOn(host: string, port: number): Promise<number> {
    return new Promise((resolve, reject) => {
      const server = http.createServer((req, res) => this.handle(req, res))
      server.once('error', reject)
      server.listen({ host, port, ipv6Only: host === '::1' }, () => {
        server.off('error', reject)
        this.servers.push(server)
        resolve((server.address() as AddressInfo).port)
      })
    })
  }

  private handle(req: http.IncomingMessage, res: http.ServerResponse): void {
    const chunks: Buffer[] = []
    req.on('data', (c: Buffer) => chunks.push(c))
    req.on('end', () => {
      const rawBody = Buffer.concat(chunks).toString('utf8')
      let body: unknown
      try {
        body = rawBody ? JSON.parse(rawBody) : undefined
      } catch {
        body = undefined
      }
      if ((req.url ?? '').startsWith(CONTROL_PREFIX)) {
        this.control(req.method ?? '', req.url ?? '', body, res)
        return
      }
      const headers: Record<string, string> = {}
      for (const [k, v] of Object.entries(req.headers)) {
        if (v !== undefined) headers[k.toLowerCase()] = Array.isArray(v) ? v.join(', ') : v
      }
      const recorded: RecordedRequest = {
        method: req.method ?? '',
        path: req.url ?? '',
        headers,
        body,
        rawBody,
        receivedAt: Date.now(),
      }
      this.requests.push(recorded)
      this.answer(recorded, res)
    })
  }

  /**
   * Control routes for a server started as a separate process: GET requests lists
   * what was recorded, POST enqueue adds scripted replies (a list), POST reset clears both.
   */
  private control(method: string, url: string, body: unknown, res: http.ServerResponse): void {
    const route = url.slice(CONTROL_PREFIX.length)
    const json = (status: number, value: unknown) => {
      res.writeHead(status, { 'content-type': 'application/json' })
      res.end(JSON.stringify(value))
    }
    if (method === 'GET' && route === 'requests') return json(200, this.requests)
    if (method === 'POST' && route === 'enqueue' && Array.isArray(body)) {
      this.enqueue(...(body as ScriptedReply[]))
      return json(200, { queued: this.queue.length })
    }
    if (method === 'POST' && route === 'reset') {
      this.reset()
      return json(200, {})
    }
    json(404, { error: 'unknown control route' })
  }

  private answer(req: RecordedRequest, res: http.ServerResponse): void {
    const origin = req.headers['origin']
    if (this.checkOrigin && !isDefaultAllowedOrigin(origin)) {
      res.writeHead(403, { 'content-type': 'text/plain' })
      res.end()
      return
    }
    const cors: Record<string, string> = {
      'access-control-allow-origin': origin ?? '*',
      'access-control-expose-headers': '*',
      vary: 'Origin',
    }
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        ...cors,
        'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS, HEAD',
        'access-control-allow-headers': req.headers['access-control-request-headers'] ?? '*',
        'access-control-max-age': '600',
      })
      res.end()
      return
    }
    const reply = this.queue.length > 0 ? this.queue.shift()! : this.respond(req)
    const delay = this.latencyMs + (reply.delayMs ?? 0)
    this.maxInFlight = Math.max(this.maxInFlight, ++this.inFlight)
    const send = () => {
      this.inFlight--
      if (res.destroyed) return
      if (reply.dropConnection) {
        res.socket?.destroy()
        return
      }
      const isText = typeof reply.body === 'string'
      const payload = reply.body === undefined ? '' : isText ? (reply.body as string) : JSON.stringify(reply.body)
      res.writeHead(reply.status ?? 200, {
        'content-type': isText ? 'text/plain; charset=utf-8' : 'application/json',
        ...cors,
        ...(reply.headers ?? {}),
      })
      res.end(payload)
    }
    const later = () => (delay > 0 ? setTimeout(send, delay) : send())
    if (reply.hold) void reply.hold.then(later, later)
    else later()
  }
}

/** Starts a fake server of the given format and options. */
export function startFakeServer(options: FakeServerOptions): Promise<FakeModelServer> {
  return new FakeModelServer(options).start()
}
