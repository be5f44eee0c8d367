import { X } from 'lucide-react'
import { cn } from '../lib/cn'

// The "x" icon button that closes or removes something: its look comes from the caller's classes.
export function XButton({ label, onClick, size, className }) {
  return (
    <button type="button" onClick={onClick} aria-label={label} className={cn('rounded-lg transition-colors', className)}>
      <X size={size} />
    </button>
  )
}
