import { cn } from '../lib/cn'

// One switch row of the file card; a click anywhere on the row turns it on or off.
export function OptionSwitch({ name, label, description, checked, onChange }) {
  return (
    <label
      data-option={name}
      className={cn(
        'flex cursor-pointer items-center gap-4 rounded-xl border p-4 transition-all',
        checked
          ? 'border-(--accent) bg-(--accent-8)'
          : 'border-(--border) bg-(--bg-glass-subtle) hover:border-(--border-hover)',
      )}
    >
      <span className={cn('toggle', checked && 'active')}>
        <input
          type="checkbox"
          className="sr-only"
          checked={checked}
          onChange={(event) => onChange(event.target.checked)}
        />
      </span>
      <span>
        <span className="block text-sm font-semibold">{label}</span>
        <span className="text-xs text-(--text-muted)">{description}</span>
      </span>
    </label>
  )
}
