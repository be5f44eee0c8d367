import { cn } from '../lib/cn'
import { SERVICE_HOST, SERVICE_ORGANISATION } from '../lib/serviceInfo'
import { FeatureCard } from './FeatureCard'

export function InfoSection({ hasApiKey }) {
  return (
    <section className="flex flex-col gap-6">
      <div className="flex flex-wrap gap-2">
        <span className="status-pill">Français uniquement</span>
        <span className={cn('status-pill', hasApiKey ? 'status-pill-ok' : 'status-pill-warn')}>
          {hasApiKey ? 'Clé API configurée' : 'Clé API requise'}
        </span>
      </div>
      <div className="flex flex-col gap-4">
        <FeatureCard title="Sorties professionnelles">
          Sous-titres SRT, VTT et vidéo incrustée, prêts à diffuser.
        </FeatureCard>
        <FeatureCard title="Contrôle total">Choisissez vos formats et relancez en un clic.</FeatureCard>
        <FeatureCard title="Serveur de modèles actuel">
          {`API hébergée sur ${SERVICE_HOST} par ${SERVICE_ORGANISATION}.`}
        </FeatureCard>
      </div>
    </section>
  )
}
