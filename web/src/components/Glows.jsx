// The two accent glows behind the main area's content: discs blurred by 140 px, painted already
// blurred (styles/glows.css), blended in screen mode.
export function Glows() {
  return (
    <>
      <div
        aria-hidden="true"
        className="glow glow-accent pointer-events-none absolute top-10 -left-32 size-112 opacity-20 mix-blend-screen"
      />
      <div
        aria-hidden="true"
        className="glow glow-accent-strong pointer-events-none absolute -right-28 bottom-10 size-104 opacity-15 mix-blend-screen"
      />
    </>
  )
}
