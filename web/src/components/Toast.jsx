import { CircleAlert, CircleCheck } from 'lucide-react'
import { useEffect, useRef } from 'react'
import { XButton } from './XButton'

const SHOWN_MS = 4000

// While visible and on screen it hides itself after 4000 ms. A new message while it shows keeps the
// running timer; being taken off screen (behind the FFmpeg gate) cancels it, and coming back while
// still visible starts a fresh one.
export function Toast({ message, type, isVisible, onClose }) {
  const close = useRef(onClose)
  useEffect(() => {
    close.current = onClose
  })
  useEffect(() => {
    if (!isVisible) return undefined
    const timer = setTimeout(() => close.current(), SHOWN_MS)
    return () => clearTimeout(timer)
  }, [isVisible])

  if (!isVisible) return null
  return (
    <div
      role="status"
      data-type={type}
      className="glass-panel animate-in fixed bottom-6 left-1/2 z-110 flex -translate-x-1/2 items-center gap-3 px-6 py-4"
    >
      {type === 'error' ? (
        <CircleAlert size={20} className="text-red-500" />
      ) : (
        <CircleCheck size={20} className="text-emerald-500" />
      )}
      <p className="text-sm">{message}</p>
      <XButton label="Fermer" onClick={onClose} size={14} className="ml-2 p-1.5 hover:bg-(--border)" />
    </div>
  )
}
