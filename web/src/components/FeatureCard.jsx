import { CircleCheckBig } from 'lucide-react'

export function FeatureCard({ title, children }) {
  return (
    <div className="feature-card">
      <CircleCheckBig size={18} className="mt-0.5 shrink-0 text-(--accent)" />
      <div>
        <p className="text-sm font-semibold">{title}</p>
        <p className="text-xs text-(--text-muted)">{children}</p>
      </div>
    </div>
  )
}
