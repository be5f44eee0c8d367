import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'

// The shell embeds the built files; the C++ build passes its own --outDir.
export default defineConfig({
  plugins: [react()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // One script and one stylesheet, named after their content, as the page shell links them.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
})
