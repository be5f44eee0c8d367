// A fake of the page's client (../ipc): every operation is a mock with a harmless default answer,
// and `fire` delivers an event to the page's listener for it.
import { act } from '@testing-library/react'
import { vi } from 'vitest'

export const PROCESSING_STAGE = 'processing-stage'
export const DRAG_ENTER = 'corvellan://drag-enter'
export const DRAG_OVER = 'corvellan://drag-over'
export const DRAG_DROP = 'corvellan://drag-drop'
export const DRAG_LEAVE = 'corvellan://drag-leave'
export const VIDEO_EXTENSIONS = ['mp4', 'mov', 'mkv', 'avi']

const defaults = {
  invoke: async () => null,
  emit: async () => null,
  emitTo: async () => null,
  createChannel: () => ({ channel: 1 }),
  checkFfmpeg: async () => true,
  installFfmpeg: async () => null,
  uninstallFfmpeg: async () => null,
  processVideo: async () => ({ srt_path: null, vtt_path: null, video_path: null, segments: [] }),
  openVideoDialog: async () => null,
  saveFileDialog: async () => null,
  confirmDialog: async () => false,
  copyFile: async () => null,
  storeLoad: async () => 7,
  storeGet: async () => [null, false],
  storeDelete: async () => true,
  storeSave: async () => null,
  keyringOpen: async () => 3,
  keyringGet: async () => null,
  keyringSet: async () => null,
  checkForUpdate: async () => null,
  downloadAndInstallUpdate: async () => null,
  restartProgram: async () => null,
}

const listeners = new Map()
export const unlisten = vi.fn()
export const listen = vi.fn()

const operations = Object.fromEntries(Object.keys(defaults).map((name) => [name, vi.fn()]))
export const {
  invoke,
  emit,
  emitTo,
  createChannel,
  checkFfmpeg,
  installFfmpeg,
  uninstallFfmpeg,
  processVideo,
  openVideoDialog,
  saveFileDialog,
  confirmDialog,
  copyFile,
  storeLoad,
  storeGet,
  storeDelete,
  storeSave,
  keyringOpen,
  keyringGet,
  keyringSet,
  checkForUpdate,
  downloadAndInstallUpdate,
  restartProgram,
} = operations

export function resetFakeIpc() {
  listeners.clear()
  unlisten.mockReset()
  listen.mockReset()
  listen.mockImplementation(async (event, handler) => {
    listeners.set(event, handler)
    return () => {
      listeners.delete(event)
      unlisten(event)
    }
  })
  for (const [name, fn] of Object.entries(operations)) {
    fn.mockReset()
    fn.mockImplementation(defaults[name])
  }
}

export function fire(event, payload = null) {
  const handler = listeners.get(event)
  if (!handler) throw new Error(`the page does not listen to ${event}`)
  act(() => handler({ event, id: 1, payload }))
}

export const isListening = (event) => listeners.has(event)

// A promise that the test settles by hand, for calls that must stay pending for a while.
export function deferred() {
  let resolve, reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}
