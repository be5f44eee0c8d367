import { CircleAlert } from 'lucide-react'

export function ErrorPanel({ message, onRetry }) {
  return (
    <div role="alert" className="glass-panel animate-in mt-6 flex items-start gap-4 p-6">
      <CircleAlert size={24} className="mt-0.5 shrink-0 text-red-500" />
      <div className="min-w-0 flex-1">
        <p className="font-medium text-red-500">Erreur de traitement</p>
        <p className="mt-1 text-sm break-words text-red-400/90">{message}</p>
        <button
          type="button"
          onClick={onRetry}
          className="mt-3 text-xs font-semibold tracking-wide text-red-500 uppercase hover:text-red-400"
        >
          Réessayer
        </button>
      </div>
    </div>
  )
}
