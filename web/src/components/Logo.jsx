// The product name as a picture, filled with the accent gradient.
export function Logo() {
  return (
    <svg viewBox="0 0 300 60" className="h-10 w-auto" role="img" aria-label="Corvellan">
      <title>Corvellan</title>
      <defs>
        <linearGradient id="gradModern" x1="0%" y1="0%" x2="100%" y2="0%">
          <stop offset="0%" style={{ stopColor: 'var(--accent)' }} stopOpacity="1" />
          <stop offset="100%" style={{ stopColor: 'var(--accent-strong)' }} stopOpacity="1" />
        </linearGradient>
      </defs>
      <text x="5" y="45" fontSize="38" className="logo-text" fill="url(#gradModern)">
        <tspan fontWeight="900" letterSpacing="-2">
          Corv
        </tspan>
        <tspan fontWeight="400" letterSpacing="-0.5">
          ellan
        </tspan>
      </text>
    </svg>
  )
}
