// The page's client for the shell's command channel: commands and events.
//
// A call goes to the native side as one JSON message through the WebKit script message handler
// "corvellan"; its answer, and every event for one of our listeners, comes back as a DOM event
// "corvellan:ipc" on window whose detail is the JSON text of one envelope. Each client instance
// carries a random token, so answers meant for a page that has since been reloaded are ignored.

const HANDLER_NAME = 'corvellan'
const PAGE_EVENT = 'corvellan:ipc'

// Files dragged onto the window (see README.md beside this file for the payloads).
export const DRAG_ENTER = 'corvellan://drag-enter'
export const DRAG_OVER = 'corvellan://drag-over'
export const DRAG_DROP = 'corvellan://drag-drop'
export const DRAG_LEAVE = 'corvellan://drag-leave'

function randomToken() {
  const bytes = new Uint8Array(16)
  crypto.getRandomValues(bytes)
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')
}

const page = randomToken()
let nextCallId = 1
let nextHandlerId = 1
let nextChannelId = 1
const pendingCalls = new Map()
const eventHandlers = new Map()
const channelHandlers = new Map()

function errorText(error) {
  if (typeof error === 'string') return error
  if (error && typeof error.message === 'string') return error.message
  return String(error)
}

function post(message) {
  const handler = window.webkit?.messageHandlers?.[HANDLER_NAME]
  if (!handler) throw new Error('the command channel is not available: the page is not running in Corvellan')
  handler.postMessage(JSON.stringify(message))
}

function toBase64(bytes) {
  const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  let binary = ''
  for (let i = 0; i < view.length; i += 0x8000) binary += String.fromCharCode(...view.subarray(i, i + 0x8000))
  return btoa(binary)
}

window.addEventListener(PAGE_EVENT, (event) => {
  let envelope
  try {
    envelope = JSON.parse(event.detail)
  } catch {
    return
  }
  if (!envelope || envelope.page !== page) return
  if (envelope.kind === 'answer') {
    const call = pendingCalls.get(envelope.id)
    if (!call) return
    pendingCalls.delete(envelope.id)
    if (envelope.ok) call.resolve(envelope.value)
    else call.reject(envelope.error)
  } else if (envelope.kind === 'event') {
    const handler = eventHandlers.get(envelope.handler)
    if (handler) handler({ event: envelope.event, id: envelope.id, payload: envelope.payload })
  } else if (envelope.kind === 'channel') {
    // A channel given without a handler (the updater's progress) drops its messages here.
    const handler = channelHandlers.get(envelope.channel)
    if (handler) handler(envelope.message, envelope.index)
  }
})

// Calls a command of the program ("check_ffmpeg") or an operation of a shell service
// ("plugin:event|listen") with its named arguments (or raw bytes: an ArrayBuffer or a typed array).
// Resolves with the JSON answer; rejects with the error text, a plain string.
export function invoke(cmd, args = {}) {
  return new Promise((resolve, reject) => {
    const id = nextCallId++
    const message = { kind: 'call', page, id, cmd }
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) message.bytes = toBase64(args)
    else message.args = args
    pendingCalls.set(id, { resolve, reject })
    try {
      post(message)
    } catch (error) {
      pendingCalls.delete(id)
      reject(errorText(error))
    }
  })
}

// Listens to an event emitted by the back end or the page. The handler receives
// { event, id, payload }. Resolves with a function that ends the listener.
export async function listen(event, handler) {
  const handlerId = nextHandlerId++
  eventHandlers.set(handlerId, handler)
  let eventId
  try {
    eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: handlerId })
  } catch (error) {
    eventHandlers.delete(handlerId)
    throw error
  }
  let listening = true
  return () => {
    if (!listening) return
    listening = false
    eventHandlers.delete(handlerId)
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => {})
  }
}

// Emits an event to every listener, the page's own included.
export function emit(event, payload) {
  return invoke('plugin:event|emit', { event, payload })
}

// Emits an event to the listeners of a target: { kind: 'Window', label: 'main' } and the like.
export function emitTo(target, event, payload) {
  return invoke('plugin:event|emit_to', { target, event, payload })
}

// A channel for a service that streams messages back during one call (the updater's progress).
// Pass the returned { channel } as the call's argument; without a handler its messages are dropped.
export function createChannel(handler) {
  const channel = nextChannelId++
  if (handler) channelHandlers.set(channel, handler)
  return { channel }
}

// ---- The program's commands -------------------------------------------------------------------

export const PROCESSING_STAGE = 'processing-stage'

export const checkFfmpeg = () => invoke('check_ffmpeg')
export const installFfmpeg = () => invoke('install_ffmpeg')
export const uninstallFfmpeg = () => invoke('uninstall_ffmpeg')

// { videoPath, apiKey, generateSrt, generateVtt, enableBurnIn } -> ProcessingResult
export const processVideo = (args) => invoke('process_video', args)

// ---- Dialogs and files ------------------------------------------------------------------------

export const VIDEO_EXTENSIONS = ['mp4', 'mov', 'mkv', 'avi']

// The chosen video's path, or null when the user cancels.
export const openVideoDialog = () =>
  invoke('plugin:dialog|open', { options: { multiple: false, filters: [{ name: 'Video', extensions: VIDEO_EXTENSIONS }] } })

// The chosen destination, or null when the user cancels.
export const saveFileDialog = (defaultPath) =>
  invoke('plugin:dialog|save', { options: { defaultPath, filters: [{ name: 'All Files', extensions: ['*'] }] } })

// OK (true) or Cancel (false). Asked of the dialog service itself rather than through
// window.confirm, which answers Cancel when the box cannot be shown: here that failure rejects, so
// a flow can report it.
export const confirmDialog = async (message) => (await invoke('plugin:dialog|confirm', { message })) === true

export const copyFile = (fromPath, toPath) => invoke('plugin:fs|copy_file', { fromPath, toPath })

// ---- The settings store ("settings.json"), read only for a key left there in clear ------------

export const storeLoad = (path) => invoke('plugin:store|load', { path })
// -> [value, exists]
export const storeGet = (rid, key) => invoke('plugin:store|get', { rid, key })
export const storeDelete = (rid, key) => invoke('plugin:store|delete', { rid, key })
export const storeSave = (rid) => invoke('plugin:store|save', { rid })

// ---- The key storage (the desktop's keyring) ---------------------------------------------------

export const keyringOpen = () => invoke('plugin:keyring|open', {})
// -> the text, or null when there is no such entry
export const keyringGet = (rid, key) => invoke('plugin:keyring|get', { rid, key })
export const keyringSet = (rid, key, value) => invoke('plugin:keyring|set', { rid, key, value })

// ---- Updates -----------------------------------------------------------------------------------

// null, or { rid, currentVersion, version, date, body, rawJson }
export const checkForUpdate = () => invoke('plugin:updater|check', {})
export const downloadAndInstallUpdate = (rid) =>
  invoke('plugin:updater|download_and_install', { rid, onEvent: createChannel() })
export const restartProgram = () => invoke('plugin:process|restart', {})
