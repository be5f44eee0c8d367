// Reads computed styles in the page and compares them with the expected values of a table.
//
// A row names its element by a CSS selector, optionally narrowed to the match whose text is `text`,
// and optionally one of its pseudo-elements. Values are compared as the engine writes them, with the
// numbers in them allowed a rounding error (alpha channels, matrices, em lengths).

// '#rrggbb' or '#rrggbbaa' as the engine writes a computed colour.
export function rgb(hex) {
  const [r, g, b, a] = hex
    .slice(1)
    .match(/../g)
    .map((pair) => parseInt(pair, 16))
  if (a === undefined || a === 255) return `rgb(${r}, ${g}, ${b})`
  return `rgba(${r}, ${g}, ${b}, ${+(a / 255).toFixed(3)})`
}

const NUMBER = /-?\d*\.?\d+(?:e-?\d+)?/g

export function sameComputedValue(actual, expected) {
  if (typeof actual !== 'string') return false
  if (actual.replace(NUMBER, '#') !== expected.replace(NUMBER, '#')) return false
  const a = actual.match(NUMBER) ?? []
  const b = expected.match(NUMBER) ?? []
  return a.every((value, i) => Math.abs(Number(value) - Number(b[i])) <= 0.006 + 0.002 * Math.abs(Number(b[i])))
}

// Reads every row's property at once; a row whose element is missing reads as null.
export function readStyles(h, rows) {
  return h.run(
    `
    return args[0].map(({ selector, text, pseudo, property, atRest }) => {
      const matches = [...document.querySelectorAll(selector)]
      const element = text === undefined ? matches[0] : matches.find((m) => m.textContent.trim() === text)
      if (!element) return null
      // A looping animation (a pulse) is read at its start, where the element shows its own value.
      const looping = atRest ? element.getAnimations().filter((a) => a.playState === 'running') : []
      for (const animation of looping) {
        animation.pause()
        animation.currentTime = 0
      }
      const value = getComputedStyle(element, pseudo ?? null).getPropertyValue(property)
      for (const animation of looping) animation.play()
      return value
    })`,
    rows.map(({ selector, text, pseudo, property, atRest }) => ({ selector, text, pseudo, property, atRest })),
  )
}

// The rows whose value differs, with what was read, for one failure message that lists them all.
export async function mismatches(h, rows, theme) {
  const values = await readStyles(h, rows)
  const wrong = []
  rows.forEach((row, i) => {
    const expected = typeof row.value === 'function' ? row.value(theme) : row.value
    if (!sameComputedValue(values[i], expected))
      wrong.push(`${row.selector}${row.text ? ` "${row.text}"` : ''}${row.pseudo ?? ''} ${row.property}: got ${values[i]}, want ${expected}`)
  })
  return wrong
}
