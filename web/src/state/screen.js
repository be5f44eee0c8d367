// What the window shows, as one value. Every user action and every answer that changes the screen
// is an action of `screenReducer`; `gateView` and `workView` read off it which screen and which view
// of the work section are shown. The theme (local storage) and the dialog's own fields (the typed
// key, its visibility, the update button's busy flag) are kept where they live.

// The FFmpeg gate's phase: 'checking' (the first check, or a retry's, before it answers),
// 'installing', 'failed' (with the error line), 'ready' (the main layout is shown) or 'removed'
// (after a removal, until the gate's retry).
const gate = (phase, error = null) => ({ phase, error })

export const initialScreen = {
  gate: gate('checking'),
  // The run: `status` is 'idle', 'processing', 'done' or 'error'; `errorMsg` shows the error panel
  // whenever it is not empty, whatever the status.
  run: { status: 'idle', file: null, fileName: '', progress: 0, progressMessage: '', errorMsg: '', result: null },
  dragActive: false,
  settingsOpen: false,
  toast: { message: '', type: 'success', isVisible: false },
  // The file card's switches: SRT, WebVTT and burn-in. They keep their values from run to run.
  options: { srt: false, vtt: false, burn: true },
  apiKey: '',
}

// The display name of a path: what follows its last slash or backslash, or the whole path.
export function displayName(path) {
  const name = path.split(/[/\\]/).pop()
  return name === '' ? path : name
}

const chosen = (run, path) => ({ ...run, file: path, fileName: displayName(path), status: 'idle', errorMsg: '', result: null })
const hidden = (toast) => (toast.isVisible ? { ...toast, isVisible: false } : toast)

export function screenReducer(screen, action) {
  const { run } = screen
  switch (action.type) {
    case 'ffmpegCheckStarted':
      // The gate's retry after a removal reinstalls FFmpeg: the removal's toast, kept behind the
      // gate, is old news by the time the main layout returns, and does not come back with it.
      return {
        ...screen,
        gate: gate('checking'),
        toast: screen.gate.phase === 'removed' ? hidden(screen.toast) : screen.toast,
      }
    case 'ffmpegInstallStarted':
      return { ...screen, gate: gate('installing') }
    case 'ffmpegReady':
      return { ...screen, gate: gate('ready') }
    case 'ffmpegFailed':
      return { ...screen, gate: gate('failed', `Installation échouée: ${action.text}`) }
    case 'ffmpegRemoved':
      // The gate replaces the main layout, and the settings dialog with it.
      return { ...screen, gate: gate('removed'), settingsOpen: false }

    case 'fileChosen':
      return { ...screen, run: chosen(run, action.path) }
    case 'filesDropped': {
      // A drop behind the gate or during a run is ignored: it would put a file card with its start
      // button beside a running job, or a file nobody sees.
      const first = action.paths?.[0]
      const accepted = screen.gate.phase === 'ready' && run.status !== 'processing' && typeof first === 'string'
      return { ...screen, dragActive: false, run: accepted ? chosen(run, first) : run }
    }
    case 'fileRemoved':
      return { ...screen, run: { ...run, file: null } }
    case 'runStarted':
      return { ...screen, run: { ...run, status: 'processing', progress: 5, progressMessage: 'Démarrage...', errorMsg: '' } }
    case 'stageReached':
      return { ...screen, run: { ...run, progress: action.progress, progressMessage: action.message } }
    case 'runSucceeded':
      return { ...screen, run: { ...run, status: 'done', result: action.result, progress: 100, progressMessage: 'Terminé !' } }
    case 'runFailed':
      return { ...screen, run: { ...run, status: 'error', errorMsg: action.text || 'Le traitement a échoué' } }
    case 'runReset':
      return { ...screen, run: { ...run, file: null, status: 'idle', progress: 0, result: null } }
    case 'optionSwitched':
      return { ...screen, options: { ...screen.options, [action.name]: action.on } }

    case 'dragEntered':
      return { ...screen, dragActive: true }
    case 'dragLeft':
      return { ...screen, dragActive: false }

    case 'settingsOpened':
      return { ...screen, settingsOpen: true }
    case 'settingsClosed':
      return { ...screen, settingsOpen: false }
    case 'toastShown':
      return { ...screen, toast: { message: action.message, type: action.toastType, isVisible: true } }
    case 'toastHidden':
      return { ...screen, toast: hidden(screen.toast) }
    case 'apiKeyAdopted':
      return { ...screen, apiKey: action.key }
    default:
      throw new Error(`unknown screen action ${action.type}`)
  }
}

// The FFmpeg gate's variant, or null while FFmpeg is ready and the main layout is shown. The retry
// is offered after a failed check or installation, and after a removal.
export function gateView({ phase, error }) {
  if (phase === 'ready') return null
  return { installing: phase === 'installing', error, offersRetry: phase === 'failed' || phase === 'removed' }
}

// The view of the work section above the error panel: 'dropZone', 'fileCard', 'progress',
// 'result', or null (a failed run, until "Réessayer").
export function workView({ status, file, result }) {
  if (status === 'idle') return file ? 'fileCard' : 'dropZone'
  if (status === 'processing') return 'progress'
  if (status === 'done' && result) return 'result'
  return null
}
