import { useCallback, useEffect, useRef, useState } from 'react'
import * as ipc from '../ipc'
import { failureText } from '../lib/failureText'
import { useEventListeners } from './useEventListeners'

// The display name of a path: what follows its last slash or backslash, or the whole path.
export function displayName(path) {
  const name = path.split(/[/\\]/).pop()
  return name === '' ? path : name
}

// FFmpeg readiness, the chosen video and the run.
export function useVideoProcessor() {
  const [ffmpegReady, setFfmpegReady] = useState(false)
  const [installing, setInstalling] = useState(false)
  const [ffmpegError, setFfmpegError] = useState(null)
  // Set by a removal: the gate then offers to install again without a restart.
  const [ffmpegRemoved, setFfmpegRemoved] = useState(false)
  const [file, setFile] = useState(null)
  const [fileName, setFileName] = useState('')
  const [status, setStatus] = useState('idle')
  const [progress, setProgress] = useState(0)
  const [progressMessage, setProgressMessage] = useState('')
  const [errorMsg, setErrorMsg] = useState('')
  const [result, setResult] = useState(null)
  const [isDragActive, setIsDragActive] = useState(false)

  const selectFile = useCallback((path) => {
    setFile(path)
    setFileName(displayName(path))
    setStatus('idle')
    setErrorMsg('')
    setResult(null)
  }, [])

  const initFFmpeg = useCallback(async () => {
    setFfmpegError(null)
    setInstalling(false)
    setFfmpegRemoved(false)
    try {
      if (await ipc.checkFfmpeg()) {
        setFfmpegReady(true)
        return
      }
      setInstalling(true)
      await ipc.installFfmpeg()
      setFfmpegReady(true)
      setInstalling(false)
    } catch (failure) {
      setInstalling(false)
      setFfmpegError(`Installation échouée: ${failureText(failure)}`)
      console.error('FFmpeg installation error:', failure)
    }
  }, [])

  const uninstallFFmpeg = useCallback(async () => {
    await ipc.uninstallFfmpeg()
    setFfmpegReady(false)
    setFfmpegRemoved(true)
  }, [])

  // A cancelled picker answers null and changes nothing; neither does a failed one.
  const handleSelectFile = useCallback(async () => {
    let path
    try {
      path = await ipc.openVideoDialog()
    } catch (failure) {
      console.error('Failed to open the video picker:', failure)
      return
    }
    if (typeof path === 'string') selectFile(path)
  }, [selectFile])

  const processVideo = useCallback(
    async (apiKey, { generateSrt, generateVtt, generateBurned }) => {
      if (!file || !apiKey) return
      setStatus('processing')
      setProgress(5)
      setProgressMessage('Démarrage...')
      setErrorMsg('')
      try {
        const answer = await ipc.processVideo({
          videoPath: file,
          apiKey,
          generateSrt,
          generateVtt,
          enableBurnIn: generateBurned,
        })
        setResult(answer)
        setStatus('done')
        setProgress(100)
        setProgressMessage('Terminé !')
      } catch (failure) {
        setStatus('error')
        const text = failureText(failure)
        console.error('Erreur backend:', text)
        setErrorMsg(text || 'Le traitement a échoué')
      }
    },
    [file],
  )

  const reset = useCallback(() => {
    setFile(null)
    setStatus('idle')
    setProgress(0)
    setResult(null)
  }, [])

  useEffect(() => {
    initFFmpeg()
  }, [initFFmpeg])

  // A drop behind the gate or during a run is ignored: it would put a file card with its start
  // button beside a running job, or a file nobody sees.
  const acceptsDrops = ffmpegReady && status !== 'processing'
  useEventListeners({
    [ipc.PROCESSING_STAGE]: ({ payload }) => {
      setProgress(payload.progress)
      setProgressMessage(payload.message)
    },
    [ipc.DRAG_ENTER]: () => setIsDragActive(true),
    [ipc.DRAG_DROP]: ({ payload }) => {
      const first = payload?.paths?.[0]
      if (acceptsDrops && typeof first === 'string') selectFile(first)
      setIsDragActive(false)
    },
    [ipc.DRAG_LEAVE]: () => setIsDragActive(false),
  })

  return {
    ffmpegReady,
    installing,
    ffmpegError,
    ffmpegRemoved,
    file,
    fileName,
    status,
    progress,
    progressMessage,
    errorMsg,
    result,
    isDragActive,
    handleSelectFile,
    processVideo,
    reset,
    initFFmpeg,
    uninstallFFmpeg,
    setFile,
  }
}
