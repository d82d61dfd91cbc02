import { defineConfig } from 'vitest/config'

// The host benchmark drives the real program; one file, one worker.
export default defineConfig({
  test: {
    include: ['bench/host/host.perf.ts'],
    environment: 'node',
    pool: 'forks',
    fileParallelism: false,
    testTimeout: 600_000,
  },
})
