import { defineConfig, type Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'

/**
 * Fails the build when a package that the first screen does not need lands in the
 * script the page starts with (the entry chunk or a chunk it imports statically):
 * the model clients are loaded on first use, and a plain import of one of them
 * anywhere would quietly put it back into the start-up script.
 */
function loadedOnFirstUse(packages: readonly string[]): Plugin {
  const inPackage = (id: string) => packages.some((p) => id.includes(`/node_modules/${p}/`))
  return {
    name: 'kavri-loaded-on-first-use',
    apply: 'build',
    generateBundle(_options, bundle) {
      const chunks = new Map(Object.values(bundle).flatMap((c) => (c.type === 'chunk' ? [[c.fileName, c] as const] : [])))
      const startup = new Set<string>()
      const visit = (name: string) => {
        if (startup.has(name)) return
        startup.add(name)
        for (const dep of chunks.get(name)?.imports ?? []) visit(dep)
      }
      for (const c of chunks.values()) if (c.isEntry) visit(c.fileName)
      for (const name of startup) {
        const found = Object.keys(chunks.get(name)?.modules ?? {}).find(inPackage)
        if (found) this.error(`${found} is in the start-up script ${name}; load it on first use (see providers/clients.ts)`)
      }
    },
  }
}

// The build output is embedded into the native program (see config/embed.mjs);
// the page must hold no inline script, so nothing is inlined as a data URL either.
export default defineConfig({
  root: __dirname,
  plugins: [vue(), loadedOnFirstUse(['@anthropic-ai/sdk', 'openai', '@google/genai'])],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    sourcemap: false,
  },
})
