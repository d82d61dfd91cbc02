// Construction of the providers' client libraries, with the transport options each
// provider uses. Base URLs can be pointed elsewhere (the tests point them at local
// fake servers); the program itself uses the providers' own endpoints. Each library
// is loaded when its first client is made: the first screen needs none of them, and
// together they would make the largest part of the script the page starts with.
import type Anthropic from '@anthropic-ai/sdk'
import type OpenAI from 'openai'
import type { GoogleGenAI } from '@google/genai'

export const ANTHROPIC_BASE_URL = 'https://api.anthropic.com'
export const OPENAI_BASE_URL = 'https://api.openai.com/v1'
export const GOOGLE_BASE_URL = 'https://generativelanguage.googleapis.com'
export const OLLAMA_BASE_URL = 'http://localhost:11434/v1'
/** The local server needs no key; its OpenAI-compatible endpoint is sent this placeholder. */
export const OLLAMA_PLACEHOLDER_KEY = 'ollama'

export const ANTHROPIC_VERSION = '2023-06-01'
/** Per-attempt limit of chat calls (and of every local-server call). */
export const CHAT_TIMEOUT_MS = 120_000
/** Per-attempt limit of Anthropic and OpenAI parser calls (the client libraries' default). */
export const PARSER_TIMEOUT_MS = 600_000
export const MAX_RETRIES = 2

export interface Endpoints {
  anthropic: string
  openai: string
  google: string
  ollama: string
}

const DEFAULT_ENDPOINTS: Endpoints = {
  anthropic: ANTHROPIC_BASE_URL,
  openai: OPENAI_BASE_URL,
  google: GOOGLE_BASE_URL,
  ollama: OLLAMA_BASE_URL,
}

let endpoints: Endpoints = { ...DEFAULT_ENDPOINTS }

/** Points the clients at other base URLs (tests); called with no argument it restores the defaults. */
export function setEndpoints(overrides: Partial<Endpoints> = {}): void {
  endpoints = { ...DEFAULT_ENDPOINTS, ...overrides }
}

export function currentEndpoints(): Readonly<Endpoints> {
  return endpoints
}

/**
 * The error classes by which the loaded libraries say that a call got no answer at
 * all (no connection, or none in time). A library joins when it is loaded, so an
 * error it throws always finds its class here.
 */
const connectionErrorClasses = new Set<abstract new (...args: never[]) => Error>()

/** Whether `err` is a library's error for a call that got no answer. */
export function isConnectionError(err: unknown): boolean {
  for (const c of connectionErrorClasses) if (err instanceof c) return true
  return false
}

export async function anthropicClient(apiKey: string, timeout: number): Promise<Anthropic> {
  const { default: Anthropic, APIConnectionError } = await import('@anthropic-ai/sdk')
  connectionErrorClasses.add(APIConnectionError)
  return new Anthropic({
    apiKey,
    baseURL: endpoints.anthropic,
    timeout,
    maxRetries: MAX_RETRIES,
    // The request leaves from the web view itself; the key never passes through a page script of anyone else.
    dangerouslyAllowBrowser: true,
    // The key travels as "x-api-key"; the library's own Authorization header is dropped.
    defaultHeaders: { 'x-api-key': apiKey, 'anthropic-version': ANTHROPIC_VERSION, Authorization: null },
    logLevel: 'off',
  })
}

async function openAiCompatible(apiKey: string, baseURL: string, timeout: number): Promise<OpenAI> {
  const { default: OpenAI, APIConnectionError } = await import('openai')
  connectionErrorClasses.add(APIConnectionError)
  return new OpenAI({
    apiKey,
    baseURL,
    organization: null,
    project: null,
    adminAPIKey: null,
    timeout,
    maxRetries: MAX_RETRIES,
    dangerouslyAllowBrowser: true,
    logLevel: 'off',
  })
}

export function openaiClient(apiKey: string, timeout: number): Promise<OpenAI> {
  return openAiCompatible(apiKey, endpoints.openai, timeout)
}

export function ollamaClient(): Promise<OpenAI> {
  return openAiCompatible(OLLAMA_PLACEHOLDER_KEY, endpoints.ollama, CHAT_TIMEOUT_MS)
}

/** Google client: API version v1beta, no time limit and no retries. */
export async function googleClient(apiKey: string): Promise<GoogleGenAI> {
  const { GoogleGenAI } = await import('@google/genai')
  return new GoogleGenAI({
    apiKey,
    vertexai: false,
    apiVersion: 'v1beta',
    httpOptions: { baseUrl: endpoints.google },
  })
}
