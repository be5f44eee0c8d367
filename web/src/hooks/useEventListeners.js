import { useEffect, useRef } from 'react'
import { listen } from '../ipc'

// Listens to the back end's and the shell's events from mount to unmount, registering them in the
// order given. The handlers may change from render to render; the listeners stay.
export function useEventListeners(handlers) {
  const latest = useRef(handlers)
  useEffect(() => {
    latest.current = handlers
  })
  const events = Object.keys(handlers).join('\n')
  useEffect(() => {
    let mounted = true
    const stops = []
    for (const event of events.split('\n')) {
      listen(event, (message) => latest.current[event]?.(message)).then(
        (stop) => (mounted ? stops.push(stop) : stop()),
        (failure) => console.error(`Failed to listen to ${event}:`, failure),
      )
    }
    return () => {
      mounted = false
      for (const stop of stops) stop()
    }
  }, [events])
}
