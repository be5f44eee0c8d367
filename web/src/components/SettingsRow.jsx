// One row of the settings dialog: a title over a caption at the left, its controls at the right.
export function SettingsRow({ title, caption, children }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <p className="text-sm font-medium">{title}</p>
        <p className="text-xs text-(--text-muted)">{caption}</p>
      </div>
      {children}
    </div>
  )
}

export function Divider() {
  return <div className="h-px bg-(--border)" />
}
