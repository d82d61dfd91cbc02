import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The build output is embedded into the native program (see config/embed.mjs);
// the page must hold no inline script, so nothing is inlined as a data URL either.
export default defineConfig({
  root: __dirname,
  plugins: [vue()],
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
