// Holds back the page's timeouts of a given delay: what the page would do once that time is over (a
// toast hiding itself after 4 s) does not happen while the test looks at it, so that a busy machine,
// slow to take a screenshot, never races the page's clock. Every other timeout runs as it would.

// The page's toasts hide themselves after this long.
export const TOAST_SHOWN_MS = 4000

// From now until releaseTimeouts, a timeout of `delayMs` that the page sets never runs.
export const holdTimeouts = (h, delayMs) =>
  h.run(
    `if (!window.__heldTimeouts) {
       const realSet = window.setTimeout
       const realClear = window.clearTimeout
       const held = new Set()
       let next = 1e9
       window.__heldTimeouts = { realSet, realClear, delays: new Set() }
       window.setTimeout = function (callback, delay, ...rest) {
         if (!window.__heldTimeouts?.delays.has(Number(delay))) return realSet.call(window, callback, delay, ...rest)
         held.add(++next)
         return next
       }
       window.clearTimeout = function (id) {
         if (!held.delete(id)) realClear.call(window, id)
       }
     }
     window.__heldTimeouts.delays.add(args[0])`,
    delayMs,
  )

// The page's own timeouts again. Those still held are dropped: started now, one would end a later
// toast before its time, and the test has closed what they would have closed.
export const releaseTimeouts = (h) =>
  h.run(`const state = window.__heldTimeouts
    if (!state) return
    delete window.__heldTimeouts
    window.setTimeout = state.realSet
    window.clearTimeout = state.realClear`)
