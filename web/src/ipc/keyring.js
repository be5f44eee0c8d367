// The key storage's operations (see keyring.md).
import { invoke } from './index.js'

// Resolves with the key storage's resource id.
export function openKeyring() {
  return invoke('plugin:keyring|open', {})
}

// Resolves with the entry's value, or null.
export function keyringGet(rid, key) {
  return invoke('plugin:keyring|get', { rid, key })
}

export function keyringSet(rid, key, value) {
  return invoke('plugin:keyring|set', { rid, key, value })
}
