import { Settings } from 'lucide-react'
import { cn } from '../lib/cn'
import { Logo } from './Logo'
import { ThemeIcon } from './ThemeIcon'

const iconButton = 'rounded-xl p-2.5 transition-colors hover:bg-(--border)'

export function Header({ theme, toggleTheme, setShowSettings, hasApiKey }) {
  return (
    <header className="sticky top-0 z-50 flex items-center justify-between border-b border-(--border) bg-(--bg-glass) px-6 py-4 backdrop-blur-(--blur-md)">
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
