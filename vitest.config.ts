import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// Two projects: fast unit tests of the front-end and the test fakes, and the
// end-to-end tests that drive the real program (one file at a time).
export default defineConfig({
  plugins: [vue()],
  test: {
    projects: [
      {
        plugins: [vue()],
        test: {
          name: 'unit',
          include: ['frontend/**/*.test.ts', 'tests/fakes/**/*.test.ts'],
          exclude: ['**/node_modules/**', 'frontend/dist/**'],
          environment: 'node',
        },
      },
      {
        test: {
          name: 'e2e',
          include: ['tests/e2e/**/*.test.ts'],
          environment: 'node',
          fileParallelism: false,
          testTimeout: 60_000,
          hookTimeout: 60_000,
        },
      },
    ],
  },
})
