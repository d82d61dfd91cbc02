// Starts one fake model server as its own process, for end-to-end tests and benchmarks:
//   node --import ./tests/fakes/register-ts.mjs tests/fakes/cli.ts \
//     --format ollama [--port 11434] [--host localhost] [--latency 200] [--text "reply"] [--replies file.json]
// Prints one line "listening BASE_URL" when ready; stops on SIGTERM or SIGINT.
import { readFileSync } from 'node:fs'
import { parseArgs } from 'node:util'
import { FakeModelServer, textReply, type ScriptedReply, type WireFormat } from './modelServer'

const { values } = parseArgs({
  options: {
    format: { type: 'string', default: 'ollama' },
    port: { type: 'string', default: '0' },
    host: { type: 'string', default: '127.0.0.1' },
    latency: { type: 'string', default: '0' },
    text: { type: 'string' },
    replies: { type: 'string' },
  },
})

const format = values.format as WireFormat
if (!['anthropic', 'openai', 'gemini', 'ollama'].includes(format)) {
  console.error(`unknown format: ${format}`)
  process.exit(2)
}
if (values.host !== '127.0.0.1' && values.host !== 'localhost') {
  console.error('host must be 127.0.0.1 or localhost')
  process.exit(2)
}

const server = new FakeModelServer({
  format,
  port: Number(values.port),
  host: values.host,
  latencyMs: Number(values.latency),
  respond: values.text !== undefined ? () => textReply(format, values.text!) : undefined,
})
if (values.replies) server.enqueue(...(JSON.parse(readFileSync(values.replies, 'utf8')) as ScriptedReply[]))

await server.start()
console.log(`listening ${server.baseURL}`)

const stop = () => {
  server.close().then(() => process.exit(0))
}
process.on('SIGTERM', stop)
process.on('SIGINT', stop)
