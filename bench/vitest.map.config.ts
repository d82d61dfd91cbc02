import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'

// The map benchmark through the real program: one file, one worker.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  test: {
    include: ['bench/map.perf.ts'],
    environment: 'node',
    pool: 'forks',
    fileParallelism: false,
    testTimeout: 1_800_000,
  },
})
