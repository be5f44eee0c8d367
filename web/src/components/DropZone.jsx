import { Upload } from 'lucide-react'
import { cn } from '../lib/cn'

// The whole zone is one button in the keyboard order; its inner button only looks like one.
export function DropZone({ isDragActive, onSelectFile }) {
  const onKeyDown = (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault()
      onSelectFile()
    }
  }
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={() => onSelectFile()}
      onKeyDown={onKeyDown}
      className={cn('drop-zone', isDragActive && 'active')}
    >
      <div className="drop-zone-icon">
        <Upload size={28} />
      </div>
      <div className="text-center">
        <p className="text-lg font-medium">Sélectionnez une vidéo à traduire</p>
        <p className="mt-2 text-sm text-(--text-muted)">MP4, MOV, MKV, AVI - Max 2 Go</p>
      </div>
      <button type="button" tabIndex={-1} className="btn-primary mt-4 px-6 py-3">
        Choisir un fichier
      </button>
      <p className="text-xs text-(--text-muted)">Glissez-déposez une vidéo ou cliquez pour parcourir.</p>
    </div>
  )
}
