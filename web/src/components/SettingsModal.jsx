import { RefreshCw, Settings, Trash2 } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { cn } from '../lib/cn'
import { ApiKeyField } from './ApiKeyField'
import { Divider, SettingsRow } from './SettingsRow'
import { ThemeIcon } from './ThemeIcon'
import { XButton } from './XButton'

const rowButton = 'btn-secondary flex items-center gap-2 px-4 py-2 text-xs font-medium'

// The key block. The dialog mounts it at each opening and again when the saved key changes (its
// React key), so the typed key starts from the saved one each time.
function ApiKeyBlock({ apiKey, onSaveApiKey, revealed, onToggleReveal }) {
  const [typedKey, setTypedKey] = useState(apiKey)
  return (
    <div className="flex flex-col gap-4">
      <ApiKeyField value={typedKey} onChange={setTypedKey} revealed={revealed} onToggleReveal={onToggleReveal} />
      <p className="text-xs leading-relaxed text-(--text-muted)">
        Nécessaire pour lancer la traduction. Stockée de manière sécurisée.
      </p>
      <button
        type="button"
        onClick={() => onSaveApiKey(typedKey)}
        disabled={typedKey === '' || typedKey === apiKey}
        className="btn-primary w-full py-2.5 text-sm font-medium"
      >
        Enregistrer la configuration
      </button>
    </div>
  )
}

// Stays mounted while the main layout shows, so the key's revealed state outlives a closing. While
// open it holds the focus, which goes back to what had it (the header's button) when it closes.
export function SettingsModal({
  isOpen,
  onClose,
  apiKey,
  onSaveApiKey,
  theme,
  toggleTheme,
  ffmpegReady,
  onUninstallFFmpeg,
  onCheckUpdates,
}) {
  const [revealed, setRevealed] = useState(false)
  const [checking, setChecking] = useState(false)
  const panel = useRef(null)

  useEffect(() => {
    if (!isOpen) return undefined
    const opener = document.activeElement
    panel.current?.focus()
    return () => {
      // Closed with the main layout (a removal brings the gate), the opener is gone too.
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus()
    }
  }, [isOpen])

  useEffect(() => {
    if (!isOpen) return undefined
    const onKeyDown = (event) => {
      if (event.key === 'Escape') onClose()
    }
    document.addEventListener('keydown', onKeyDown)
    return () => document.removeEventListener('keydown', onKeyDown)
  }, [isOpen, onClose])

  if (!isOpen) return null

  const checkUpdates = async () => {
    setChecking(true)
    try {
      await onCheckUpdates()
    } finally {
      setChecking(false)
    }
  }
  const dark = theme === 'dark'

  return (
    <div
      className="animate-in fixed inset-0 z-100 flex items-center justify-center bg-(--backdrop) p-4 backdrop-blur-sm"
      onClick={(event) => event.target === event.currentTarget && onClose()}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-title"
        tabIndex={-1}
        className="glass-panel flex w-full max-w-md flex-col gap-6 p-6 outline-none"
      >
        <div className="flex items-center justify-between border-b border-(--border) pb-4">
          <div className="flex items-center gap-2">
            <Settings size={20} className="text-(--text-muted)" />
            <h2 id="settings-title" className="text-lg font-semibold">
              Paramètres
            </h2>
          </div>
          <XButton
            label="Fermer"
            onClick={onClose}
            size={20}
            className="p-2 text-(--text-muted) hover:bg-(--border) hover:text-(--text-primary)"
          />
        </div>

        <ApiKeyBlock
          key={apiKey}
          apiKey={apiKey}
          onSaveApiKey={onSaveApiKey}
          revealed={revealed}
          onToggleReveal={() => setRevealed((shown) => !shown)}
        />

        <Divider />
        <SettingsRow title="Apparence" caption={dark ? 'Mode Sombre' : 'Mode Clair'}>
          <button type="button" onClick={toggleTheme} className={rowButton}>
            <ThemeIcon theme={theme} size={14} />
            {dark ? 'Clair' : 'Sombre'}
          </button>
        </SettingsRow>

        <Divider />
        <SettingsRow title="Moteur FFmpeg" caption="Opérationnel - v6.0+">
          <div className="flex items-center gap-3">
            <span className="size-2.5 rounded-full bg-emerald-500 shadow-sm shadow-emerald-500/50" />
            {ffmpegReady && (
              <button
                type="button"
                onClick={onUninstallFFmpeg}
                title="Désinstaller FFmpeg"
                className="rounded-lg p-2 text-red-500 transition-colors hover:bg-red-500/10"
              >
                <Trash2 size={16} />
              </button>
            )}
          </div>
        </SettingsRow>

        <Divider />
        <SettingsRow title="Mises à jour" caption="Vérification automatique au démarrage">
          <button
            type="button"
            onClick={checkUpdates}
            disabled={checking}
            className={cn(rowButton, checking && 'opacity-50')}
          >
            <RefreshCw size={14} className={cn(checking && 'animate-spin')} />
            {checking ? 'Vérification...' : 'Vérifier'}
          </button>
        </SettingsRow>
      </div>
    </div>
  )
}
