import { useCallback, useState } from 'react'

function readStored(key, defaultValue) {
  try {
    const text = window.localStorage.getItem(key)
    if (text === null || text === '') return defaultValue
    return JSON.parse(text)
  } catch {
    // Not JSON, or local storage refused: start from the default.
    return defaultValue
  }
}

// One value kept in the page's local storage as JSON text.
export function useLocalStorage(key, defaultValue) {
  const [value, setValue] = useState(() => readStored(key, defaultValue))
  const setStored = useCallback(
    (next) => {
      setValue(next)
      try {
        window.localStorage.setItem(key, JSON.stringify(next))
      } catch {
        // The value still holds until the page closes.
      }
    },
    [key],
  )
  return [value, setStored]
}
