import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { defineConfig, runnerImport, transformWithEsbuild } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'

// The service's base URL and the domain of the organisation that runs it are build settings of the
// program (cmake/settings.cmake); the CMake build hands them over in the environment. A build of
// the page on its own takes the settings' defaults from that same file.
function buildSetting(name) {
  if (process.env[name]) return process.env[name]
  const settings = readFileSync(fileURLToPath(new URL('../cmake/settings.cmake', import.meta.url)), 'utf8')
  const match = settings.match(new RegExp(`set\\(${name}\\s+"([^"]*)"`))
  if (!match) throw new Error(`${name} is neither in the environment nor in cmake/settings.cmake`)
  return match[1]
}

const serviceHost = new URL(buildSetting('CORVELLAN_SERVICE_BASE_URL')).hostname
const serviceOrganisation = buildSetting('CORVELLAN_SERVICE_ORGANISATION_DOMAIN')

const fromHere = (path) => fileURLToPath(new URL(path, import.meta.url))

// The page shell shows the page's first screen in the user's theme before the page's script has
// run: the theme script goes inline into the head, before the stylesheet (which a script after it
// would wait for), and the first render's markup into the root element.
function pageShell() {
  return {
    name: 'corvellan-page-shell',
    async transformIndexHtml(html, { server }) {
      const screen = fromHere('./src/shell/firstScreen.jsx')
      const { firstScreenMarkup } = server
        ? await server.ssrLoadModule(screen)
        : (await runnerImport(screen, { configFile: false, root: fromHere('.'), plugins: [react()], logLevel: 'warn' })).module
      const theme = await transformWithEsbuild(readFileSync(fromHere('./src/shell/theme.js'), 'utf8'), 'theme.js', { minify: true })
      const charset = '<meta charset="UTF-8" />'
      const root = '<div id="root"></div>'
      if (!html.includes(charset) || !html.includes(root)) throw new Error(`index.html lacks ${charset} or ${root}`)
      return html
        .replace(charset, `${charset}\n    <script>${theme.code.trim()}</script>`)
        .replace(root, `<div id="root">${firstScreenMarkup()}</div>`)
    },
  }
}

// The shell embeds the built files; the C++ build passes its own --outDir.
export default defineConfig({
  plugins: [react(), tailwindcss(), pageShell()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  define: {
    __SERVICE_HOST__: JSON.stringify(serviceHost),
    __SERVICE_ORGANISATION__: JSON.stringify(serviceOrganisation),
  },
  resolve: {
    // The packaged web font's files, referred to by the page's own @font-face rules.
    alias: { '@font-files': fileURLToPath(new URL('./node_modules/@fontsource/space-grotesk/files', import.meta.url)) },
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // One script and one stylesheet, named after their content, as the page shell links them.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.js'],
    restoreMocks: true,
  },
})
