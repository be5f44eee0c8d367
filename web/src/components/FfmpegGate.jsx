import { Download, LoaderCircle } from 'lucide-react'

// Fills the window while FFmpeg is not ready: plain, installing, or with an error and a retry.
// `onRetry` is given when the gate offers to check and install again.
export function FfmpegGate({ installing, error, onRetry }) {
  return (
    <div className="flex min-h-screen items-center justify-center bg-(--bg-primary) p-8">
      <div className="animate-in container space-y-6 text-center">
        <div className="mx-auto flex size-20 items-center justify-center rounded-2xl border border-(--border) bg-(--bg-secondary)">
          {installing ? (
            <LoaderCircle size={32} className="animate-spin text-(--accent)" />
          ) : (
            <Download size={32} className="text-(--text-muted)" />
          )}
        </div>
        <div>
          <h1 className="text-2xl font-semibold">{installing ? 'Installation...' : 'FFmpeg requis'}</h1>
          <p className="mt-2 text-sm text-(--text-secondary)">
            {installing ? 'Téléchargement en cours (~80 Mo)' : 'Nécessaire pour le traitement vidéo'}
          </p>
        </div>
        {installing && (
          <div className="progress-bar">
            <div className="progress-bar-fill w-full animate-pulse" />
          </div>
        )}
        {!installing && (error || onRetry) && (
          <div className="space-y-3">
            {error && <p className="text-sm text-red-400">{error}</p>}
            {onRetry && (
              <button type="button" onClick={onRetry} className="btn-primary px-6 py-2.5 text-sm font-medium">
                Réessayer
              </button>
            )}
          </div>
        )}
      </div>
    </div>
  )
}
