// The looks of each screen as a table: an element (selector, and the text of the match when several
// elements share the selector), a property, and its computed value: a text for both themes, or a
// function of the theme (themes.mjs). Lengths are px at the default root size of 16 px.
import {
  ACCENT,
  ACCENT_GLOW,
  AMBER_500,
  EMERALD_500,
  PRIMARY_GRADIENT,
  PRIMARY_SHADOW,
  RED_400,
  RED_500,
  WHITE,
  withAlpha,
} from './themes.mjs'
import { rgb } from './computed_style.mjs'

// The utility system's full rounding, an infinite radius, as the engine clamps it.
const FULLY_ROUNDED = '2147483648px'

const rows = (selector, extra, values) =>
  Object.entries(values).map(([property, value]) => ({ selector, ...extra, property, value }))
const glassPanel = (selector, padding) =>
  rows(selector, {}, {
    'background-color': (t) => t.bgGlass,
    'backdrop-filter': 'blur(20px)',
    'border-top-width': '1px',
    'border-top-style': 'solid',
    'border-top-color': (t) => t.border,
    'box-shadow': (t) => t.shadowLg,
    'border-top-left-radius': '20px',
    padding,
  })
const primaryButton = (selector, text, extra = {}) =>
  rows(selector, { text }, {
    'background-image': PRIMARY_GRADIENT,
    color: WHITE,
    'box-shadow': PRIMARY_SHADOW,
    'border-top-style': 'none',
    'border-top-left-radius': '14px',
    opacity: '1',
    ...extra,
  })

export const PAGE = [
  ...rows('html', {}, {
    'background-color': (t) => t.bgPrimary,
    color: (t) => t.textPrimary,
    'font-family': '"Space Grotesk", "Segoe UI", system-ui, sans-serif',
  }),
  ...rows('body', {}, { 'background-color': (t) => t.bgPrimary, margin: '0px', '-webkit-font-smoothing': 'antialiased' }),
  ...rows('#root', {}, { position: 'relative', 'z-index': '1' }),
]

export const GATE = [
  ...rows('#root > div', {}, { 'background-color': (t) => t.bgPrimary, 'min-height': '900px', padding: '32px' }),
  ...rows('#root > div > div > div:first-child', {}, {
    width: '80px',
    height: '80px',
    'border-top-left-radius': '16px',
    'border-top-color': (t) => t.border,
    'background-color': (t) => t.bgSecondary,
  }),
  ...rows('h1', {}, { 'font-size': '24px', 'font-weight': '600', color: (t) => t.textPrimary }),
  ...rows('h1 + p', {}, { 'font-size': '14px', color: (t) => t.textSecondary, 'margin-top': '8px' }),
]

export const GATE_INSTALLING = [
  ...rows('#root > div > div > div:first-child svg', {}, { width: '32px', color: ACCENT, 'animation-name': 'spin' }),
  ...rows('.progress-bar', {}, { height: '8px', 'border-top-left-radius': '4px', 'background-color': (t) => t.bgSecondary }),
  ...rows('.progress-bar-fill', {}, { 'animation-name': 'pulse', 'background-image': `linear-gradient(90deg, ${ACCENT}, ${rgb('#0ea5e9')})` }),
]

export const GATE_REFUSED = [
  ...rows('#root > div > div > div:first-child svg', {}, { width: '32px', color: (t) => t.textMuted }),
  ...rows('p:has(+ button)', {}, { 'font-size': '14px', color: RED_400 }),
  ...primaryButton('button', 'Réessayer', { padding: '10px 24px', 'font-size': '14px', 'font-weight': '500' }),
]

// The header once content scrolls under it.
export const HEADER_SCROLLED = rows('header', {}, { 'backdrop-filter': 'blur(12px)', 'background-color': (t) => t.bgGlass })

export const GATE_PLAIN = [
  ...rows('#root > div > div > div:first-child svg', {}, { width: '32px', color: (t) => t.textMuted }),
  ...primaryButton('button', 'Réessayer', { padding: '10px 24px' }),
]

export const MAIN = [
  ...rows('header', {}, {
    position: 'sticky',
    'z-index': '50',
    padding: '16px 24px',
    'border-bottom-width': '1px',
    'border-bottom-color': (t) => t.border,
    'background-color': (t) => t.bgGlass,
    // At the page's top only the plain background lies behind the header: it blurs once the page
    // is scrolled (HEADER_SCROLLED).
    'backdrop-filter': 'none',
  }),
  ...rows('header svg[role="img"]', {}, { height: '40px', width: '200px' }),
  ...rows('header button', {}, { padding: '10px', 'border-top-left-radius': '12px', color: (t) => t.textSecondary }),
  ...rows('header button[aria-label="Paramètres"]', {}, { color: AMBER_500 }),
  ...rows('main', {}, { padding: '40px 24px', overflow: 'hidden' }),
  // The glows: the disc's box, reaching three standard deviations of the blur further, painted as
  // the blurred disc (the glows' picture test compares it with a real one).
  ...rows('main > div[aria-hidden="true"]', {}, {
    width: '448px',
    'box-sizing': 'content-box',
    'padding-top': '420px',
    'margin-left': '-420px',
    left: '-128px',
    top: '40px',
    opacity: '0.2',
    'mix-blend-mode': 'screen',
    filter: 'none',
    'pointer-events': 'none',
  }),
  ...rows('main > div[aria-hidden="true"] + div[aria-hidden="true"]', {}, {
    width: '416px',
    right: '-112px',
    bottom: '40px',
    opacity: '0.15',
  }),
  ...rows('.ai-badge', {}, {
    'font-size': '12px',
    'letter-spacing': '2.16px',
    'text-transform': 'uppercase',
    padding: '10px 20px',
    'border-top-left-radius': '999px',
    color: (t) => t.textPrimary,
    'border-top-color': rgb('#22d3ee40'),
    'animation-name': 'badgeFloat',
    'animation-duration': '3.5s',
    'box-shadow': `${rgb('#0ea5e940')} 0px 12px 30px 0px`,
  }),
  ...rows('.ai-badge-icon', {}, { filter: `drop-shadow(${rgb('#22d3ee66')} 0px 0px 12px)`, width: '16px' }),
  ...rows('.status-pill', { text: 'Français uniquement' }, {
    'font-size': '12px',
    color: (t) => t.textSecondary,
    'background-color': rgb('#0f172a14'),
    'border-top-color': (t) => t.border,
    'border-top-left-radius': '999px',
    padding: '6px 12px',
  }),
  ...rows('.status-pill-warn', { text: 'Clé API requise' }, {
    color: rgb('#fbbf24'),
    'background-color': rgb('#fbbf241f'),
    'border-top-color': rgb('#fbbf2459'),
  }),
  ...rows('.feature-card', {}, {
    'background-color': (t) => t.bgGlassSubtle,
    'border-top-color': (t) => t.border,
    'border-top-left-radius': '16px',
    padding: '16px 18px',
    gap: '12px',
  }),
  ...rows('.feature-card svg', {}, { width: '18px', color: ACCENT, 'margin-top': '2px' }),
]

export const DROP_ZONE = [
  ...rows('.drop-zone', {}, {
    'background-color': (t) => t.bgGlassSubtle,
    cursor: 'pointer',
    'border-top-width': '2px',
    'border-top-style': 'dashed',
    'border-top-color': rgb('#22d3ee47'),
    'border-top-left-radius': '24px',
    'min-height': '320px',
    padding: '48px',
    gap: '24px',
    transform: 'none',
  }),
  ...rows('.drop-zone-icon', {}, {
    width: '72px',
    height: '72px',
    'background-color': (t) => t.bgSecondary,
    'border-top-color': (t) => t.border,
    color: (t) => t.textMuted,
    'box-shadow': (t) => t.shadowSm,
    'border-top-left-radius': '20px',
  }),
  ...rows('.drop-zone-icon svg', {}, { width: '28px' }),
  ...rows('.drop-zone p', { text: 'Sélectionnez une vidéo à traduire' }, { 'font-size': '18px', 'font-weight': '500' }),
  ...rows('.drop-zone p', { text: 'MP4, MOV, MKV, AVI - Max 2 Go' }, { 'font-size': '14px', color: (t) => t.textMuted }),
  ...primaryButton('.drop-zone button', 'Choisir un fichier', { padding: '12px 24px', 'margin-top': '16px' }),
  ...rows('.drop-zone p', { text: 'Glissez-déposez une vidéo ou cliquez pour parcourir.' }, { 'font-size': '12px', color: (t) => t.textMuted }),
]

// While the pointer rests on the drop zone.
export const DROP_ZONE_HOVERED = [
  ...rows('.drop-zone', {}, {
    'border-top-color': ACCENT,
    'background-color': rgb('#22d3ee14'),
    transform: 'matrix(1, 0, 0, 1, 0, -2)',
  }),
  ...rows('.drop-zone-icon', {}, {
    color: ACCENT,
    'border-top-color': ACCENT,
    'box-shadow': `${ACCENT_GLOW} 0px 0px 20px 0px`,
    // scale(1.08) rotate(-4deg)
    transform: 'matrix(1.077369, -0.075337, 0.075337, 1.077369, 0, 0)',
  }),
]

const switchRow = (name, on) =>
  rows(`label[data-option="${name}"]`, {}, {
    'background-color': on ? rgb('#22d3ee14') : (t) => t.bgGlassSubtle,
    'border-top-color': on ? ACCENT : (t) => t.border,
    'border-top-left-radius': '12px',
    padding: '16px',
    gap: '16px',
    cursor: 'pointer',
  })
export const knob = (name, on) => [
  ...rows(`label[data-option="${name}"] .toggle`, {}, {
    width: '48px',
    height: '28px',
    'border-top-left-radius': '14px',
    'background-color': on ? ACCENT : (t) => t.bgGlassSubtle,
    'border-top-color': on ? ACCENT : (t) => t.border,
    'box-shadow': on ? `${ACCENT_GLOW} 0px 0px 15px 0px` : 'none',
  }),
  ...rows(`label[data-option="${name}"] .toggle`, { pseudo: '::after' }, {
    width: '20px',
    height: '20px',
    top: '3px',
    left: '3px',
    'background-color': WHITE,
    'box-shadow': `${rgb('#00000033')} 0px 2px 5px 0px`,
    transform: on ? 'matrix(1, 0, 0, 1, 20, 0)' : 'none',
  }),
]

export const FILE_CARD = [
  ...glassPanel('section > .glass-panel', '32px'),
  ...rows('section > .glass-panel > div:first-child > div:first-child', {}, {
    width: '64px',
    'flex-shrink': '0',
    'border-top-left-radius': '16px',
    'background-color': rgb('#22d3ee1f'),
    'border-top-color': rgb('#22d3ee40'),
  }),
  ...rows('section > .glass-panel > div:first-child > div:first-child svg', {}, { width: '28px', color: ACCENT }),
  ...rows('section p[title]', {}, {
    'font-size': '18px',
    'white-space': 'nowrap',
    'text-overflow': 'ellipsis',
    overflow: 'hidden',
  }),
  ...rows('section p', { text: 'Prêt à traduire' }, { 'font-size': '14px', color: (t) => t.textMuted }),
  ...rows('button[aria-label="Retirer la vidéo"]', {}, { padding: '8px', 'border-top-left-radius': '8px', color: (t) => t.textMuted }),
  ...rows('h3', {}, {
    'font-size': '12px',
    'font-weight': '600',
    'text-transform': 'uppercase',
    'letter-spacing': '0.6px',
    color: (t) => t.textMuted,
    'margin-left': '4px',
  }),
  ...switchRow('srt', false),
  ...switchRow('burn', true),
  ...knob('srt', false),
  ...knob('burn', true),
  ...primaryButton('section button', 'Lancer la traduction', { padding: '16px 0px', 'font-size': '16px', 'font-weight': '600' }),
  ...rows('section p', { text: 'Configurez votre clé API dans les paramètres pour commencer' }, {
    color: AMBER_500,
    'font-size': '14px',
    gap: '8px',
  }),
]

export const PROGRESS = [
  ...glassPanel('section > .glass-panel', '48px'),
  ...rows('section > .glass-panel svg', {}, { width: '64px', color: ACCENT, 'animation-name': 'spin', 'animation-duration': '1s' }),
  ...rows('section > .glass-panel > div:first-child > div', { atRest: true }, {
    'background-color': ACCENT,
    opacity: '0.2',
    filter: 'blur(24px)',
    'animation-name': 'pulse',
  }),
  ...rows('section > .glass-panel p', { text: 'Extracting audio from video...' }, { 'font-size': '20px', 'font-weight': '500' }),
  ...rows('section > .glass-panel p', { text: '10% effectué' }, { color: (t) => t.textMuted }),
  ...rows('.progress-bar', {}, {
    height: '8px',
    'max-width': '384px',
    'background-color': (t) => t.bgSecondary,
    'border-top-color': (t) => t.border,
    'border-top-left-radius': '4px',
    overflow: 'hidden',
  }),
  ...rows('.progress-bar-fill', {}, {
    'box-shadow': `${ACCENT_GLOW} 0px 0px 15px 0px`,
    'border-top-left-radius': '4px',
    'transition-duration': '0.5s',
  }),
  ...rows('section > .glass-panel p', { text: 'Le traitement peut prendre quelques minutes selon la taille de la vidéo...' }, {
    'font-size': '12px',
    'animation-name': 'pulse',
  }),
]

export const ERROR_PANEL = [
  ...glassPanel('[role="alert"]', '24px'),
  ...rows('[role="alert"]', {}, { 'margin-top': '24px', gap: '16px', 'align-items': 'flex-start' }),
  ...rows('[role="alert"] > svg', {}, { width: '24px', color: RED_500, 'flex-shrink': '0', 'margin-top': '2px' }),
  ...rows('[role="alert"] p', { text: 'Erreur de traitement' }, { color: RED_500, 'font-weight': '500' }),
  ...rows('[role="alert"] p + p', {}, { color: withAlpha(RED_400, 0.9), 'font-size': '14px', 'margin-top': '4px' }),
  ...rows('[role="alert"] button', {}, {
    color: RED_500,
    'font-size': '12px',
    'font-weight': '600',
    'text-transform': 'uppercase',
    'letter-spacing': '0.3px',
    'margin-top': '12px',
  }),
]

export const RESULT = [
  ...glassPanel('section > .glass-panel', '40px'),
  ...rows('section > .glass-panel > div:first-child', {}, {
    width: '80px',
    'border-top-left-radius': FULLY_ROUNDED,
    'background-color': withAlpha(EMERALD_500, 0.1),
    'border-top-color': withAlpha(EMERALD_500, 0.2),
    'margin-bottom': '8px',
  }),
  ...rows('section > .glass-panel > div:first-child svg', {}, { width: '40px', color: EMERALD_500 }),
  ...rows('h2', {}, { 'font-size': '24px', 'font-weight': '700' }),
  ...rows('section button.btn-secondary', { text: 'Sous-titres (.srt)' }, {
    'background-color': (t) => t.bgGlassSubtle,
    color: (t) => t.textPrimary,
    'border-top-color': (t) => t.border,
    'border-top-left-radius': '12px',
    padding: '12px 24px',
    gap: '8px',
  }),
  ...primaryButton('section button', 'Vidéo complète (.mp4)', { padding: '12px 24px' }),
  ...rows('section button svg', {}, { width: '18px' }),
  ...rows('section button', { text: 'Traduire une autre vidéo' }, { 'font-size': '14px', color: (t) => t.textSecondary, 'margin-top': '16px' }),
]

export const SETTINGS = [
  ...rows('[role="dialog"]', {}, { 'max-width': '448px', padding: '24px' }),
  ...glassPanel('[role="dialog"]', '24px'),
  ...rows('div:has(> [role="dialog"])', {}, {
    position: 'fixed',
    'z-index': '100',
    'background-color': 'rgba(0, 0, 0, 0.4)',
    'backdrop-filter': 'blur(8px)',
    padding: '16px',
  }),
  ...rows('#settings-title', {}, { 'font-size': '18px', 'font-weight': '600' }),
  ...rows('[role="dialog"] button[aria-label="Fermer"]', {}, { padding: '8px', 'border-top-left-radius': '8px', color: (t) => t.textMuted }),
  ...rows('.input-modern', {}, {
    'background-color': (t) => t.bgGlassSubtle,
    'border-top-color': (t) => t.border,
    color: (t) => t.textPrimary,
    padding: '12px 48px 12px 12px',
    'border-top-left-radius': '12px',
    'font-size': '14px',
  }),
  ...primaryButton('[role="dialog"] button', 'Enregistrer la configuration', { padding: '10px 0px', 'font-size': '14px' }),
  ...rows('[role="dialog"] .btn-secondary', {}, {
    'background-color': (t) => t.bgGlassSubtle,
    'border-top-left-radius': '12px',
    padding: '8px 16px',
    'font-size': '12px',
    gap: '8px',
  }),
  ...rows('button[title="Désinstaller FFmpeg"]', {}, { color: RED_500, padding: '8px', 'border-top-left-radius': '8px' }),
]

export const TOAST = [
  ...glassPanel('[role="status"]', '16px 24px'),
  ...rows('[role="status"]', {}, { position: 'fixed', 'z-index': '110', bottom: '24px', gap: '12px' }),
  ...rows('[role="status"] > svg', {}, { width: '20px', color: RED_500 }),
  ...rows('[role="status"] p', {}, { 'font-size': '14px' }),
  ...rows('[role="status"] button', {}, { padding: '6px', 'border-top-left-radius': '8px', 'margin-left': '8px' }),
]
