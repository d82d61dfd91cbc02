// Bundles a module of front-end code into one script that a test can inject into
// the real page (app.execute), so front-end code runs against the real host.
import { join } from 'node:path'
import { build } from 'vite'
import { repoRoot } from './harness'

/** The module at `entry` (relative to the repository) as an IIFE that sets `window[name]`-style globals itself. */
export async function pageBundle(entry: string, name: string): Promise<string> {
  const out = await build({
    configFile: false,
    logLevel: 'silent',
    root: repoRoot,
    define: {
      'process.env.NODE_ENV': '"production"',
      __VUE_OPTIONS_API__: 'true',
      __VUE_PROD_DEVTOOLS__: 'false',
      __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
    },
    build: {
      write: false,
      minify: false,
      lib: { entry: join(repoRoot, entry), formats: ['iife'], name },
    },
  })
  const result = Array.isArray(out) ? out[0] : out
  return (result as { output: { code: string }[] }).output[0].code
}
