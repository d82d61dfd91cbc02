import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'

// The map benchmarks through the real program (map.sh and map-scale.sh each
// name their file): one file, one worker.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  test: {
    include: ['bench/map.perf.ts', 'bench/mapScale.perf.ts'],
    environment: 'node',
    pool: 'forks',
    fileParallelism: false,
    testTimeout: 3_600_000,
  },
})
