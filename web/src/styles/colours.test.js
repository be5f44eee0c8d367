import { readdirSync, readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const src = join(dirname(fileURLToPath(import.meta.url)), '..')
const read = (path) => readFileSync(join(src, path), 'utf8')
// A colour written out: #rgb to #rrggbbaa, or one of the colour functions.
const COLOUR = /#[0-9a-f]{3,8}\b|\b(?:rgba?|hsla?|oklch|oklab|hwb|lab|lch)\(/gi

// The theme's variables (theme.css) are where colours are written; everything else names them, so
// that a theme is changed in one place.
describe('colours', () => {
  const files = [
    'index.css',
    ...['classes.css', 'glows.css', 'fonts.css'].map((name) => `styles/${name}`),
    ...readdirSync(join(src, 'components'))
      .filter((name) => name.endsWith('.jsx') && !name.includes('.test.'))
      .map((name) => `components/${name}`),
    'App.jsx',
  ]

  it.each(files)('are only named by variables in %s', (path) => {
    const text = read(path).replace(/\/\*[\s\S]*?\*\/|\/\/.*$/gm, '')
    expect(text.match(COLOUR) ?? []).toEqual([])
  })
})
