import { useCallback, useEffect, useRef } from 'react'
import * as ipc from '../ipc'

const AUTOMATIC_CHECK_DELAY_MS = 2000

export function updatePrompt(version) {
  return `🚀 Nouvelle version ${version} disponible !\n\nVoulez-vous mettre à jour maintenant ?`
}

// The update check: automatic once, 2000 ms after mount, and manual from the settings dialog. Only
// the manual one reports "nothing new" and failures with a toast.
export function useUpdateCheck(showToast) {
  const toast = useRef(showToast)
  useEffect(() => {
    toast.current = showToast
  })

  const checkForUpdates = useCallback(async ({ manual }) => {
    try {
      const update = await ipc.checkForUpdate()
      if (!update) {
        if (manual) toast.current('Vous avez déjà la dernière version', 'success')
        return
      }
      if (!(await ipc.confirmDialog(updatePrompt(update.version)))) return
      toast.current('Téléchargement de la mise à jour...', 'success')
      await ipc.downloadAndInstallUpdate(update.rid)
      await ipc.restartProgram()
    } catch (failure) {
      console.error('Erreur lors de la vérification des mises à jour:', failure)
      if (manual) toast.current('Erreur lors de la vérification des mises à jour', 'error')
    }
  }, [])

  useEffect(() => {
    const timer = setTimeout(() => checkForUpdates({ manual: false }), AUTOMATIC_CHECK_DELAY_MS)
    return () => clearTimeout(timer)
  }, [checkForUpdates])

  return checkForUpdates
}
