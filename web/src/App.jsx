import { useCallback, useEffect, useReducer } from 'react'
import { Badge } from './components/Badge'
import { FfmpegGate } from './components/FfmpegGate'
import { Glows } from './components/Glows'
import { Header } from './components/Header'
import { InfoSection } from './components/InfoSection'
import { SettingsModal } from './components/SettingsModal'
import { Toast } from './components/Toast'
import { WorkSection } from './components/WorkSection'
import { useLocalStorage } from './hooks/useLocalStorage'
import { useSavedApiKey } from './hooks/useSavedApiKey'
import { useUpdateCheck } from './hooks/useUpdateCheck'
import { useVideoProcessor } from './hooks/useVideoProcessor'
import * as ipc from './ipc'
import { gateView, initialScreen, screenReducer } from './state/screen'

export default function App() {
  const [theme, setTheme] = useLocalStorage('theme', 'light')
  const [screen, dispatch] = useReducer(screenReducer, initialScreen)
  const processor = useVideoProcessor(dispatch)
  const saveApiKey = useSavedApiKey(dispatch)

  const showToast = useCallback((message, toastType) => dispatch({ type: 'toastShown', message, toastType }), [])
  const hideToast = useCallback(() => dispatch({ type: 'toastHidden' }), [])
  const setShowSettings = useCallback((open) => dispatch({ type: open ? 'settingsOpened' : 'settingsClosed' }), [])
  const closeSettings = useCallback(() => setShowSettings(false), [setShowSettings])
  const checkForUpdates = useUpdateCheck(showToast)

  useEffect(() => {
    document.documentElement.classList.toggle('light', theme === 'light')
  }, [theme])

  const toggleTheme = () => setTheme(theme === 'dark' ? 'light' : 'dark')

  const onSaveApiKey = async (key) => {
    const outcome = await saveApiKey(key)
    if (outcome === 'saved') {
      showToast('Clé API enregistrée avec succès', 'success')
      closeSettings()
    } else if (outcome === 'failed') {
      showToast('Erreur de sauvegarde', 'error')
    }
  }

  const onUninstallFFmpeg = async () => {
    let accepted
    try {
      accepted = await ipc.confirmDialog('Désinstaller FFmpeg ?')
    } catch (failure) {
      // A question that could not be asked was not answered: nothing is removed.
      console.error('confirm failed:', failure)
      return
    }
    if (!accepted) return
    try {
      await processor.uninstallFFmpeg()
    } catch {
      showToast('Echec', 'error')
      return
    }
    showToast('FFmpeg désinstallé', 'success')
  }

  const startTranslation = () =>
    processor.processVideo(screen.run.file, screen.apiKey, {
      generateSrt: screen.options.srt,
      generateVtt: screen.options.vtt,
      generateBurned: screen.options.burn,
    })

  const saveOutput = async (path, fileName) => {
    try {
      const destination = await ipc.saveFileDialog(fileName)
      if (destination === null || destination === undefined) return
      await ipc.copyFile(path, destination)
      showToast('Fichier enregistré avec succès', 'success')
    } catch {
      showToast("Echec de l'enregistrement", 'error')
    }
  }

  const gate = gateView(screen.gate)
  if (gate) {
    return (
      <FfmpegGate
        installing={gate.installing}
        error={gate.error}
        onRetry={gate.offersRetry ? processor.initFFmpeg : undefined}
      />
    )
  }

  const hasApiKey = screen.apiKey !== ''
  return (
    <div className="flex min-h-screen flex-col bg-(--bg-primary)">
      <Header theme={theme} toggleTheme={toggleTheme} setShowSettings={setShowSettings} hasApiKey={hasApiKey} />
      <main className="relative flex flex-1 items-center justify-center overflow-hidden px-6 py-10">
        <Glows />
        <div className="relative flex w-full max-w-4xl flex-col gap-8">
          <Badge />
          <WorkSection
            run={screen.run}
            isDragActive={screen.dragActive}
            onSelectFile={processor.handleSelectFile}
            onRemoveFile={() => dispatch({ type: 'fileRemoved' })}
            onReset={() => dispatch({ type: 'runReset' })}
            options={screen.options}
            onOptionChange={(name, on) => dispatch({ type: 'optionSwitched', name, on })}
            hasApiKey={hasApiKey}
            onStart={startTranslation}
            onSaveOutput={saveOutput}
          />
          <InfoSection hasApiKey={hasApiKey} />
        </div>
      </main>
      <SettingsModal
        isOpen={screen.settingsOpen}
        onClose={closeSettings}
        apiKey={screen.apiKey}
        onSaveApiKey={onSaveApiKey}
        theme={theme}
        toggleTheme={toggleTheme}
        ffmpegReady={screen.gate.phase === 'ready'}
        onUninstallFFmpeg={onUninstallFFmpeg}
        onCheckUpdates={() => checkForUpdates({ manual: true })}
      />
      <Toast {...screen.toast} onClose={hideToast} />
    </div>
  )
}
