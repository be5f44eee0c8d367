import { act, render, screen } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { cn } from '../lib/cn'
import { Header } from './Header'
import { InfoSection } from './InfoSection'
import { OptionSwitch } from './OptionSwitch'
import { ProcessingView } from './ProcessingView'
import { Toast } from './Toast'

describe('cn', () => {
  it.each([
    [['px-2', 'px-6'], 'px-6'],
    // eslint-disable-next-line no-constant-binary-expression -- what a false condition hands to cn
    [['text-sm', false && 'text-lg', null, undefined, 'font-medium'], 'text-sm font-medium'],
    [['rounded-xl p-2.5', { 'text-amber-500': true, 'hover:bg-red-500': false }], 'rounded-xl p-2.5 text-amber-500'],
    [['text-(--text-secondary)', 'text-amber-500'], 'text-amber-500'],
    [['glass-panel', 'drop-zone', 'active'], 'glass-panel drop-zone active'],
  ])('joins %j into %j', (inputs, expected) => {
    expect(cn(...inputs)).toBe(expected)
  })
})

describe('the header', () => {
  const renderHeader = (props) =>
    render(<Header theme="light" toggleTheme={vi.fn()} setShowSettings={vi.fn()} hasApiKey {...props} />)

  it.each([
    ['dark', 'Passer en mode clair', 'lucide-sun'],
    ['light', 'Passer en mode sombre', 'lucide-moon'],
    ['sepia', 'Passer en mode sombre', 'lucide-moon'],
  ])('shows the theme "%s" as %j with %s', (theme, label, icon) => {
    renderHeader({ theme })
    expect(screen.getByRole('button', { name: label }).querySelector('svg')).toHaveClass(icon)
  })

  it.each([
    [false, 'text-amber-500', 'text-(--text-secondary)'],
    [true, 'text-(--text-secondary)', 'text-amber-500'],
  ])('colours the settings button with a key saved = %s', (hasApiKey, present, absent) => {
    renderHeader({ hasApiKey })
    const settings = screen.getByRole('button', { name: 'Paramètres' })
    expect(settings).toHaveClass(present)
    expect(settings).not.toHaveClass(absent)
  })

  it('blurs what lies behind it only while the page is scrolled away from its top', () => {
    renderHeader()
    const header = screen.getByRole('banner')
    expect(header).not.toHaveClass('backdrop-blur-(--blur-md)')
    const scrollTo = (top) => {
      Object.defineProperty(document.body, 'scrollTop', { value: top, configurable: true })
      act(() => document.body.dispatchEvent(new Event('scroll')))
    }
    try {
      scrollTo(40)
      expect(header).toHaveClass('backdrop-blur-(--blur-md)', 'bg-(--bg-glass)')
      scrollTo(0)
      expect(header).not.toHaveClass('backdrop-blur-(--blur-md)')
    } finally {
      delete document.body.scrollTop
    }
  })

  it('draws the logo with its gradient and two text runs', () => {
    renderHeader()
    const logo = screen.getByRole('img', { name: 'Corvellan' })
    expect(logo).toHaveAttribute('viewBox', '0 0 300 60')
    expect(logo.querySelector('linearGradient#gradModern')).not.toBeNull()
    expect([...logo.querySelectorAll('tspan')].map((t) => [t.textContent, t.getAttribute('font-weight')])).toEqual([
      ['Corv', '900'],
      ['ellan', '400'],
    ])
  })
})

describe('the info section', () => {
  it.each([
    [true, 'Clé API configurée', 'status-pill-ok'],
    [false, 'Clé API requise', 'status-pill-warn'],
  ])('shows the key pill with a key saved = %s', (hasApiKey, text, style) => {
    render(<InfoSection hasApiKey={hasApiKey} />)
    expect(screen.getByText('Français uniquement')).toHaveClass('status-pill')
    expect(screen.getByText(text)).toHaveClass('status-pill', style)
  })

  it("names the service's host and its organisation from the build settings", () => {
    render(<InfoSection hasApiKey />)
    expect(screen.getByText(/^API hébergée sur [a-z0-9.-]+ par [a-z0-9.-]+\.$/)).toBeInTheDocument()
  })
})

describe('state classes', () => {
  it.each([
    [true, ['border-(--accent)', 'bg-(--accent-8)'], ['toggle', 'active']],
    [false, ['border-(--border)', 'bg-(--bg-glass-subtle)', 'hover:border-(--border-hover)'], ['toggle']],
  ])('gives a switch row that is on = %s its tint and knob', (checked, rowClasses, toggleClasses) => {
    render(<OptionSwitch name="srt" label="Fichier SRT" description="Sous-titres modifiables" checked={checked} onChange={vi.fn()} />)
    const row = screen.getByRole('checkbox', { name: /Fichier SRT/ }).closest('label')
    expect(row).toHaveClass(...rowClasses)
    const toggle = row.querySelector('.toggle')
    expect(toggle.className.split(' ').sort()).toEqual([...toggleClasses].sort())
  })

  it.each([
    ['success', 'lucide-circle-check'],
    ['error', 'lucide-circle-alert'],
  ])('gives a %s toast its icon', (type, icon) => {
    render(<Toast message="Fait" type={type} isVisible onClose={vi.fn()} />)
    expect(screen.getByRole('status').querySelector('svg')).toHaveClass(icon)
  })

  it('fills the progress track as far as the percentage', () => {
    render(<ProcessingView progress={60} message="Translating" />)
    expect(screen.getByText('60% effectué')).toBeInTheDocument()
    expect(screen.getByRole('progressbar').firstChild).toHaveStyle({ width: '60%' })
  })
})
