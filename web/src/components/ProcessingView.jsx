import { LoaderCircle } from 'lucide-react'

// The progress panel of a run.
export function ProcessingView({ progress, message }) {
  return (
    <div className="glass-panel animate-in flex flex-col gap-8 p-12 text-center">
      <div className="relative mx-auto size-16">
        <div className="absolute inset-0 animate-pulse rounded-full bg-(--accent) opacity-20 blur-xl" />
        <LoaderCircle size={64} className="relative animate-spin text-(--accent)" />
      </div>
      <div>
        <p className="text-xl font-medium">{message}</p>
        <p className="mt-2 text-(--text-muted)">{progress}% effectué</p>
      </div>
      <div className="progress-bar mx-auto max-w-sm" role="progressbar" aria-valuenow={progress} aria-valuemin={0} aria-valuemax={100}>
        <div className="progress-bar-fill" style={{ width: `${progress}%` }} />
      </div>
      <p className="animate-pulse text-xs text-(--text-muted)">
        Le traitement peut prendre quelques minutes selon la taille de la vidéo...
      </p>
    </div>
  )
}
