// The file service's operations that the page uses (see fs.md).
import { invoke } from './index.js'

// Copies a file; both paths must lie in the allowed folders or have been picked in a dialog.
export function copyFile(fromPath, toPath) {
  return invoke('plugin:fs|copy_file', { fromPath, toPath })
}
