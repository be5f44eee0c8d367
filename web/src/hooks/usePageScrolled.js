import { useEffect, useState } from 'react'

// The page's scrolling element: the body, which scrolls on its own (it is as tall as the window
// and overflows), or the document's.
const scrolledOff = () => (document.body?.scrollTop ?? 0) > 0 || (document.scrollingElement?.scrollTop ?? 0) > 0

// Whether the page is scrolled away from its top, so that content passes under the sticky header.
export function usePageScrolled() {
  const [scrolled, setScrolled] = useState(false)
  useEffect(() => {
    const update = () => setScrolled(scrolledOff())
    update()
    // Scroll events of an element do not bubble: the document hears them while they are captured.
    document.addEventListener('scroll', update, { capture: true, passive: true })
    return () => document.removeEventListener('scroll', update, { capture: true })
  }, [])
  return scrolled
}
