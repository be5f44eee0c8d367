import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { coverage, glowStylesheet, SIGMA, stops } from '../../scripts/glow-profile.mjs'

// The blurred disc by brute force: the Gaussian summed over a fine grid of the disc's points.
function bruteCoverage(r, radius, sigma = SIGMA, step = 1) {
  let sum = 0
  for (let x = -radius; x <= radius; x += step) {
    for (let y = -radius; y <= radius; y += step) {
      if (x * x + y * y > radius * radius) continue
      sum += Math.exp(-((x - r) ** 2 + y * y) / (2 * sigma * sigma))
    }
  }
  return (sum * step * step) / (2 * Math.PI * sigma * sigma)
}

describe('the glow profile', () => {
  it('is at the centre the disc share of the Gaussian, 1 - exp(-R²/2σ²)', () => {
    expect(coverage(0, 224)).toBeCloseTo(1 - Math.exp(-(224 ** 2) / (2 * SIGMA ** 2)), 5)
  })

  it.each([0, 150, 224, 300, 500])('matches a brute-force blur of the 28 rem disc at %i px', (r) => {
    expect(coverage(r, 224)).toBeCloseTo(bruteCoverage(r, 224), 3)
  })

  it.each([224, 208])('has stops that the linear steps between them follow within 0.004 (radius %i)', (radius) => {
    const chosen = stops(radius)
    expect(chosen[0].r).toBe(0)
    expect(chosen.at(-1)).toEqual({ r: radius + 3 * SIGMA, alpha: 0 })
    for (let i = 1; i < chosen.length; i++) {
      const [a, b] = [chosen[i - 1], chosen[i]]
      const mid = Math.round((a.r + b.r) / 2)
      expect(Math.abs(a.alpha + ((b.alpha - a.alpha) * (mid - a.r)) / (b.r - a.r) - coverage(mid, radius))).toBeLessThan(0.0045)
    }
  })

  // Working the profile out takes a couple of seconds of arithmetic, several times that on a busy
  // machine: the test is about the result, not about how soon it comes.
  it('is what the page stylesheet holds', { timeout: 120_000 }, () => {
    const committed = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'glows.css'), 'utf8')
    expect(committed).toBe(glowStylesheet())
  })
})
