import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'

// The data benchmark through the real program: one file, one worker.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  test: {
    include: ['bench/data-program.perf.ts'],
    environment: 'node',
    pool: 'forks',
    fileParallelism: false,
    testTimeout: 900_000,
  },
})
