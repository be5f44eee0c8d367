import { CircleCheck, Download, FilePlay } from 'lucide-react'
import { cn } from '../lib/cn'

// One save button per output that the run made, in this order.
export const OUTPUTS = [
  { key: 'srt_path', fileName: 'subtitles.fr.srt', label: 'Sous-titres (.srt)', Icon: Download, style: 'btn-secondary' },
  { key: 'vtt_path', fileName: 'subtitles.fr.vtt', label: 'Sous-titres Web (.vtt)', Icon: Download, style: 'btn-secondary' },
  { key: 'video_path', fileName: 'video_subbed.mp4', label: 'Vidéo complète (.mp4)', Icon: FilePlay, style: 'btn-primary' },
]

export function ResultPanel({ result, onSave, onReset }) {
  return (
    <div className="glass-panel animate-in flex flex-col gap-8 p-10 text-center">
      <div className="mx-auto mb-2 flex size-20 items-center justify-center rounded-full border border-emerald-500/20 bg-emerald-500/10">
        <CircleCheck size={40} className="text-emerald-500" />
      </div>
      <div>
        <h2 className="text-2xl font-bold">Traduction terminée !</h2>
        <p className="mt-2 text-(--text-muted)">Tous les fichiers ont été générés avec succès.</p>
      </div>
      <div className="mx-auto flex w-full max-w-sm flex-col gap-3">
        {OUTPUTS.filter(({ key }) => result[key] != null).map(({ key, fileName, label, Icon, style }) => (
          <button
            key={key}
            type="button"
            onClick={() => onSave(result[key], fileName)}
            className={cn(style, 'flex items-center gap-2 px-6 py-3')}
          >
            <Icon size={18} />
            {label}
          </button>
        ))}
      </div>
      <button
        type="button"
        onClick={onReset}
        className="mx-auto mt-4 text-sm text-(--text-secondary) hover:text-(--text-primary) hover:underline"
      >
        Traduire une autre vidéo
      </button>
    </div>
  )
}
