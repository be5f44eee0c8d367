import { Moon, Sun } from 'lucide-react'

// "sun" offers the light colours while the theme is "dark"; any other value offers the dark ones.
export function ThemeIcon({ theme, size }) {
  return theme === 'dark' ? <Sun size={size} /> : <Moon size={size} />
}
