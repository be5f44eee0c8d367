import { useCallback, useEffect } from 'react'
import * as ipc from '../ipc'
import { failureText } from '../lib/failureText'
import { useEventListeners } from './useEventListeners'

// FFmpeg readiness, the chosen video and the run: the calls and events behind them, told to the
// screen's state (state/screen.js) through `dispatch`.
export function useVideoProcessor(dispatch) {
  // The check, then the installation when FFmpeg is not found.
  const checkAndInstall = useCallback(async () => {
    try {
      if (await ipc.checkFfmpeg()) {
        dispatch({ type: 'ffmpegReady' })
        return
      }
      dispatch({ type: 'ffmpegInstallStarted' })
      await ipc.installFfmpeg()
      dispatch({ type: 'ffmpegReady' })
    } catch (failure) {
      dispatch({ type: 'ffmpegFailed', text: failureText(failure) })
      console.error('FFmpeg installation error:', failure)
    }
  }, [dispatch])

  // The gate's retry: the gate goes back to its plain variant until the check answers.
  const initFFmpeg = useCallback(() => {
    dispatch({ type: 'ffmpegCheckStarted' })
    return checkAndInstall()
  }, [dispatch, checkAndInstall])

  // A failure is the caller's to report.
  const uninstallFFmpeg = useCallback(async () => {
    await ipc.uninstallFfmpeg()
    dispatch({ type: 'ffmpegRemoved' })
  }, [dispatch])

  // A cancelled picker answers null and changes nothing; neither does a failed one.
  const handleSelectFile = useCallback(async () => {
    let path
    try {
      path = await ipc.openVideoDialog()
    } catch (failure) {
      console.error('Failed to open the video picker:', failure)
      return
    }
    if (typeof path === 'string') dispatch({ type: 'fileChosen', path })
  }, [dispatch])

  const processVideo = useCallback(
    async (file, apiKey, { generateSrt, generateVtt, generateBurned }) => {
      if (!file || !apiKey) return
      dispatch({ type: 'runStarted' })
      try {
        const result = await ipc.processVideo({
          videoPath: file,
          apiKey,
          generateSrt,
          generateVtt,
          enableBurnIn: generateBurned,
        })
        dispatch({ type: 'runSucceeded', result })
      } catch (failure) {
        const text = failureText(failure)
        console.error('Erreur backend:', text)
        dispatch({ type: 'runFailed', text })
      }
    },
    [dispatch],
  )

  // The screen starts in the gate's plain variant, which is what a check shows until it answers.
  useEffect(() => {
    checkAndInstall()
  }, [checkAndInstall])

  useEventListeners({
    [ipc.PROCESSING_STAGE]: ({ payload }) =>
      dispatch({ type: 'stageReached', progress: payload.progress, message: payload.message }),
    [ipc.DRAG_ENTER]: () => dispatch({ type: 'dragEntered' }),
    [ipc.DRAG_DROP]: ({ payload }) => dispatch({ type: 'filesDropped', paths: payload?.paths }),
    [ipc.DRAG_LEAVE]: () => dispatch({ type: 'dragLeft' }),
  })

  return { initFFmpeg, uninstallFFmpeg, handleSelectFile, processVideo }
}
