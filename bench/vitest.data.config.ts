import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'

// The data benchmark runs alone, in one forked worker with the collector exposed.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  test: {
    include: ['bench/data.perf.ts'],
    environment: 'node',
    pool: 'forks',
    execArgv: ['--expose-gc'],
    testTimeout: 600_000,
  },
})
