import { Settings } from 'lucide-react'
import { usePageScrolled } from '../hooks/usePageScrolled'
import { cn } from '../lib/cn'
import { Logo } from './Logo'
import { ThemeIcon } from './ThemeIcon'

const iconButton = 'rounded-xl p-2.5 transition-colors hover:bg-(--border)'

export function Header({ theme, toggleTheme, setShowSettings, hasApiKey }) {
  // The header blurs what lies behind it. At the page's top that is the page's plain background,
  // which a blur leaves as it is, so the blur (without a GPU the costliest thing the start screen
  // would composite) is there only once content scrolls under it.
  const scrolled = usePageScrolled()
  return (
    <header
      className={cn(
        'sticky top-0 z-50 flex items-center justify-between border-b border-(--border) bg-(--bg-glass) px-6 py-4',
        scrolled && 'backdrop-blur-(--blur-md)',
      )}
    >
      <Logo />
      <div className="flex items-center gap-2">
        <button
          type="button"
          onClick={toggleTheme}
          aria-label={theme === 'dark' ? 'Passer en mode clair' : 'Passer en mode sombre'}
          className={cn(iconButton, 'text-(--text-secondary) hover:text-(--text-primary)')}
        >
          <ThemeIcon theme={theme} size={20} />
        </button>
        <button
          type="button"
          onClick={() => setShowSettings(true)}
          aria-label="Paramètres"
          className={cn(
            iconButton,
            hasApiKey ? 'text-(--text-secondary) hover:text-(--text-primary)' : 'text-amber-500',
          )}
        >
          <Settings size={20} />
        </button>
      </div>
    </header>
  )
}
