import { useCallback, useEffect, useState } from 'react'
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

export default function App() {
  const [theme, setTheme] = useLocalStorage('theme', 'light')
  const processor = useVideoProcessor()
  const { apiKey, saveApiKey } = useSavedApiKey()
  const [showSettings, setShowSettings] = useState(false)
  const [options, setOptions] = useState({ srt: false, vtt: false, burn: true })
  const [toast, setToast] = useState({ message: '', type: 'success', isVisible: false })

  const showToast = useCallback((message, type) => setToast({ message, type, isVisible: true }), [])
  const hideToast = useCallback(() => setToast((shown) => ({ ...shown, isVisible: false })), [])
  const checkForUpdates = useUpdateCheck(showToast)

  useEffect(() => {
    document.documentElement.classList.toggle('light', theme === 'light')
  }, [theme])

  const toggleTheme = () => setTheme(theme === 'dark' ? 'light' : 'dark')
  const closeSettings = useCallback(() => setShowSettings(false), [])

  const onSaveApiKey = async (key) => {
    const outcome = await saveApiKey(key)
    if (outcome === 'saved') {
      showToast('Clé API enregistrée avec succès', 'success')
      setShowSettings(false)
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
    // The gate replaces the main layout, and the dialog with it: it does not come back open.
    setShowSettings(false)
    showToast('FFmpeg désinstallé', 'success')
  }

  // The gate's retry after a removal installs FFmpeg again: the removal's toast, which the gate
  // hid, is then old news and does not come back with the main layout.
  const retryFFmpeg = () => {
    if (processor.ffmpegRemoved) hideToast()
    processor.initFFmpeg()
  }

  const startTranslation = () =>
    processor.processVideo(apiKey, {
      generateSrt: options.srt,
      generateVtt: options.vtt,
      generateBurned: options.burn,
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

  if (!processor.ffmpegReady) {
    const offersRetry = (processor.ffmpegError !== null || processor.ffmpegRemoved) && !processor.installing
    return (
      <FfmpegGate
        installing={processor.installing}
        error={processor.ffmpegError}
        onRetry={offersRetry ? retryFFmpeg : undefined}
      />
    )
  }

  const hasApiKey = apiKey !== ''
  return (
    <div className="flex min-h-screen flex-col bg-(--bg-primary)">
      <Header theme={theme} toggleTheme={toggleTheme} setShowSettings={setShowSettings} hasApiKey={hasApiKey} />
      <main className="relative flex flex-1 items-center justify-center overflow-hidden px-6 py-10">
        <Glows />
        <div className="relative flex w-full max-w-4xl flex-col gap-8">
          <Badge />
          <WorkSection
            processor={processor}
            options={options}
            onOptionChange={(name, on) => setOptions((current) => ({ ...current, [name]: on }))}
            hasApiKey={hasApiKey}
            onStart={startTranslation}
            onSaveOutput={saveOutput}
          />
          <InfoSection hasApiKey={hasApiKey} />
        </div>
      </main>
      <SettingsModal
        isOpen={showSettings}
        onClose={closeSettings}
        apiKey={apiKey}
        onSaveApiKey={onSaveApiKey}
        theme={theme}
        toggleTheme={toggleTheme}
        ffmpegReady={processor.ffmpegReady}
        onUninstallFFmpeg={onUninstallFFmpeg}
        onCheckUpdates={() => checkForUpdates({ manual: true })}
      />
      <Toast {...toast} onClose={hideToast} />
    </div>
  )
}
