// The two accent glows behind the main area's content.
export function Glows() {
  return (
    <>
      <div
        aria-hidden="true"
        className="pointer-events-none absolute top-10 -left-32 size-112 rounded-full bg-(--accent) opacity-20 mix-blend-screen blur-[140px]"
      />
      <div
        aria-hidden="true"
        className="pointer-events-none absolute -right-28 bottom-10 size-104 rounded-full bg-(--accent-strong) opacity-15 mix-blend-screen blur-[140px]"
      />
    </>
  )
}
