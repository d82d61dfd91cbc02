// A host channel for tests in Node: the dialog facility answers from a queue
// the test fills, and the text-file facility reads and writes real files.
import { readFile, writeFile } from 'node:fs/promises'
import type { HostChannel } from '../../api/core'

export interface FakeHost {
  /** Answers for the next open/save dialogs, in order (a path, or null for cancel). */
  dialogAnswers: (string | null)[]
  /** Every call, for assertions. */
  calls: { command: string; args: Record<string, unknown> }[]
  uninstall(): void
}

export function installFakeHost(): FakeHost {
  const host: FakeHost = {
    dialogAnswers: [],
    calls: [],
    uninstall: () => {
      delete (globalThis as { window?: unknown }).window
    },
  }
  const channel: HostChannel = {
    async invoke(command, rawArgs) {
      const args = rawArgs as Record<string, unknown>
      host.calls.push({ command, args })
      switch (command) {
        case 'plugin:dialog|open':
        case 'plugin:dialog|save':
          if (host.dialogAnswers.length === 0) throw new Error('no dialog answer queued')
          return host.dialogAnswers.shift()
        case 'plugin:fs|read_text_file':
          return (await readFile(String(args.path))).toString('utf8')
        case 'plugin:fs|write_text_file':
          await writeFile(String(args.path), String(args.contents), 'utf8')
          return null
        default:
          throw new Error(`Command ${command} not found`)
      }
    },
    addListener: () => 0,
    removeListener: () => undefined,
  }
  ;(globalThis as { window?: unknown }).window = { __KAVRI_IPC__: channel }
  return host
}
