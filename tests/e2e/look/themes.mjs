// The two colour themes as the engine computes them, and the palette colours the page uses directly.
import { rgb } from './computed_style.mjs'

const shadow = (hex, x, y, blur) => `${rgb(hex)} ${x}px ${y}px ${blur}px 0px`

export const THEMES = {
  dark: {
    name: 'dark',
    bgPrimary: rgb('#0b0f16'),
    bgSecondary: rgb('#121825'),
    bgGlass: rgb('#121825c2'),
    bgGlassSubtle: rgb('#ffffff0a'),
    textPrimary: rgb('#f8fafc'),
    textSecondary: rgb('#cbd5f5'),
    textMuted: rgb('#94a3b8'),
    border: rgb('#94a3b82e'),
    borderHover: rgb('#94a3b859'),
    shadowSm: shadow('#03071259', 0, 2, 6),
    shadowLg: shadow('#0307128c', 0, 18, 55),
  },
  light: {
    name: 'light',
    bgPrimary: rgb('#f6f2ec'),
    bgSecondary: rgb('#ffffff'),
    bgGlass: rgb('#ffffffd9'),
    bgGlassSubtle: rgb('#0f172a0a'),
    textPrimary: rgb('#0f172a'),
    textSecondary: rgb('#475569'),
    textMuted: rgb('#64748b'),
    border: rgb('#0f172a1f'),
    borderHover: rgb('#0f172a33'),
    shadowSm: shadow('#0f172a14', 0, 2, 6),
    shadowLg: shadow('#0f172a1f', 0, 20, 60),
  },
}

// The same in both themes.
export const ACCENT = rgb('#22d3ee')
export const ACCENT_STRONG = rgb('#0ea5e9')
export const ACCENT_GLOW = rgb('#22d3ee47')
export const WHITE = rgb('#ffffff')
export const PRIMARY_GRADIENT = `linear-gradient(135deg, ${ACCENT} 0%, ${ACCENT_STRONG} 100%)`
export const PRIMARY_SHADOW = `${ACCENT_GLOW} 0px 2px 10px 0px`

// The utility palette's colours, as the stylesheet declares them.
export const RED_400 = 'oklch(0.704 0.191 22.216)'
export const RED_500 = 'oklch(0.637 0.237 25.331)'
export const AMBER_500 = 'oklch(0.769 0.188 70.08)'
export const EMERALD_500 = 'oklch(0.696 0.17 162.48)'
// A palette colour at a share of opacity, which the utility system mixes in the Oklab space.
export function withAlpha(oklch, alpha) {
  const [l, c, h] = oklch.match(/[\d.]+/g).map(Number)
  const radians = (h * Math.PI) / 180
  return `oklab(${l} ${(c * Math.cos(radians)).toFixed(6)} ${(c * Math.sin(radians)).toFixed(6)} / ${alpha})`
}
