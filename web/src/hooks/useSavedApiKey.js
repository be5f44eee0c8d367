import { useCallback, useEffect, useRef } from 'react'
import * as ipc from '../ipc'

const KEY_ENTRY = 'api_key'
const SETTINGS_FILE = 'settings.json'

// A key that an earlier version left in clear in "settings.json": moved into the key storage, then
// removed from the file. The file keeps it until the key storage holds it, so a failure loses nothing.
async function migrateClearKey(keyring, onFound) {
  const store = await ipc.storeLoad(SETTINGS_FILE)
  const [value, exists] = await ipc.storeGet(store, KEY_ENTRY)
  if (!exists || typeof value !== 'string' || value === '') return
  onFound(value)
  await ipc.keyringSet(keyring, KEY_ENTRY, value)
  await ipc.storeDelete(store, KEY_ENTRY)
  await ipc.storeSave(store)
}

// The service key: in the desktop's key storage and in the screen's state, nowhere else. The
// loaded key and each saved one are told to the screen through `dispatch`.
export function useSavedApiKey(dispatch) {
  const keyring = useRef(null)

  useEffect(() => {
    let mounted = true
    const adopt = (key) => mounted && dispatch({ type: 'apiKeyAdopted', key })
    ;(async () => {
      try {
        const handle = await ipc.keyringOpen()
        keyring.current = handle
        const saved = await ipc.keyringGet(handle, KEY_ENTRY)
        if (typeof saved === 'string' && saved !== '') adopt(saved)
        else await migrateClearKey(handle, adopt)
      } catch (failure) {
        console.error('Failed to init store:', failure)
      }
    })()
    return () => {
      mounted = false
    }
  }, [dispatch])

  // 'saved', 'failed' (the write failed) or 'unavailable' (the key storage never opened).
  const saveApiKey = useCallback(async (key) => {
    if (keyring.current === null) return 'unavailable'
    try {
      await ipc.keyringSet(keyring.current, KEY_ENTRY, key)
    } catch (failure) {
      console.error(failure)
      return 'failed'
    }
    dispatch({ type: 'apiKeyAdopted', key })
    return 'saved'
  }, [dispatch])

  return saveApiKey
}
