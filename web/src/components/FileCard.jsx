import { CircleAlert, FilePlay } from 'lucide-react'
import { OptionSwitch } from './OptionSwitch'
import { XButton } from './XButton'

const OPTIONS = [
  { name: 'srt', label: 'Fichier SRT', description: 'Sous-titres modifiables' },
  { name: 'vtt', label: 'Fichier VTT', description: 'Format web standard' },
  { name: 'burn', label: 'Incrustation vidéo', description: 'Sous-titres gravés (burn-in)' },
]

// The chosen video, the outputs to make and the start button.
// `options` maps srt, vtt and burn to booleans; `onOptionChange(name, on)` switches one.
export function FileCard({ fileName, options, onOptionChange, onRemove, onStart, hasApiKey }) {
  return (
    <div className="glass-panel animate-in flex flex-col gap-8 p-8">
      <div className="flex items-center gap-5">
        <div className="flex size-16 shrink-0 items-center justify-center rounded-2xl border border-(--accent-25) bg-(--accent-12)">
          <FilePlay size={28} className="text-(--accent)" />
        </div>
        <div className="min-w-0 flex-1">
          <p className="truncate text-lg font-medium" title={fileName}>
            {fileName}
          </p>
          <p className="text-sm text-(--text-muted)">Prêt à traduire</p>
        </div>
        <XButton
          label="Retirer la vidéo"
          onClick={onRemove}
          size={20}
          className="p-2 text-(--text-muted) hover:bg-(--border) hover:text-red-400"
        />
      </div>
      <div className="flex flex-col gap-4">
        <h3 className="ml-1 text-xs font-semibold tracking-wider text-(--text-muted) uppercase">Options de génération</h3>
        <div className="flex flex-col gap-3">
          {OPTIONS.map((option) => (
            <OptionSwitch
              key={option.name}
              {...option}
              checked={options[option.name]}
              onChange={(on) => onOptionChange(option.name, on)}
            />
          ))}
        </div>
      </div>
      <div className="mt-2">
        <button
          type="button"
          onClick={onStart}
          disabled={!hasApiKey}
          className="btn-primary w-full py-4 text-base font-semibold"
        >
          Lancer la traduction
        </button>
        {!hasApiKey && (
          <p className="mt-3 flex items-center justify-center gap-2 text-sm text-amber-500">
            <CircleAlert size={16} />
            Configurez votre clé API dans les paramètres pour commencer
          </p>
        )}
      </div>
    </div>
  )
}
