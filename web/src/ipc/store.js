// The settings store's operations that the page uses (see store.md).
import { invoke } from './index.js'

// Resolves with the store's resource id; `path` lies in the application data folder.
export function loadStore(path) {
  return invoke('plugin:store|load', { path })
}

// Resolves with [value, exists].
export function storeGet(rid, key) {
  return invoke('plugin:store|get', { rid, key })
}

// Resolves with whether the key was there.
export function storeDelete(rid, key) {
  return invoke('plugin:store|delete', { rid, key })
}

export function storeSave(rid) {
  return invoke('plugin:store|save', { rid })
}
