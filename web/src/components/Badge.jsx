import { Sparkles } from 'lucide-react'

export function Badge() {
  return (
    <div className="flex justify-center">
      <span className="ai-badge ai-badge-lg">
        <Sparkles size={16} className="ai-badge-icon" />
        IA Traduction
      </span>
    </div>
  )
}
