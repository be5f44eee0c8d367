import { Eye, EyeOff, Key } from 'lucide-react'
import { SERVICE_KEY_PREFIX } from '../lib/serviceInfo'

export function ApiKeyField({ value, onChange, revealed, onToggleReveal }) {
  return (
    <>
      <label htmlFor="api-key" className="flex items-center gap-2 text-sm font-medium">
        <Key size={16} className="text-(--accent)" />
        Clé API
      </label>
      <div className="relative">
        <input
          id="api-key"
          type={revealed ? 'text' : 'password'}
          value={value}
          onChange={(event) => onChange(event.target.value)}
          placeholder={`${SERVICE_KEY_PREFIX}...`}
          autoComplete="off"
          spellCheck={false}
          className="input-modern w-full rounded-xl p-3 pr-12 font-mono text-sm"
        />
        <button
          type="button"
          onClick={onToggleReveal}
          aria-label={revealed ? 'Masquer' : 'Afficher'}
          className="absolute top-1/2 right-3 -translate-y-1/2 text-(--text-muted) transition-colors hover:text-(--text-primary)"
        >
          {revealed ? <EyeOff size={18} /> : <Eye size={18} />}
        </button>
      </div>
    </>
  )
}
