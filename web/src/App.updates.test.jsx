import { act, fireEvent, screen } from '@testing-library/react'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import * as ipc from './test/fakeIpc'
import { deferred } from './test/fakeIpc'
import { renderApp, settle, spyConsoleError } from './test/renderApp'

vi.mock('./ipc', () => import('./test/fakeIpc'))

const UPDATE = { rid: 42, currentVersion: '1.0.2', version: '1.1.0', date: null, body: 'Notes', rawJson: {} }
const PROMPT = '🚀 Nouvelle version 1.1.0 disponible !\n\nVoulez-vous mettre à jour maintenant ?'
const ERROR_LINE = 'Erreur lors de la vérification des mises à jour:'

beforeEach(() => {
  ipc.resetFakeIpc()
  vi.useFakeTimers()
})

const toastText = () => screen.queryByRole('status')?.textContent ?? null

const checks = {
  automatic: async () => {
    await renderApp()
    await act(() => vi.advanceTimersByTimeAsync(2000))
  },
  manual: async () => {
    await renderApp()
    fireEvent.click(screen.getByRole('button', { name: 'Paramètres' }))
    fireEvent.click(screen.getByRole('button', { name: 'Vérifier' }))
    await settle()
  },
}

describe.each(['automatic', 'manual'])('the %s update check', (kind) => {
  const manual = kind === 'manual'

  it('with no newer version: only the manual check says so', async () => {
    await checks[kind]()
    expect(ipc.checkForUpdate).toHaveBeenCalledTimes(1)
    expect(ipc.confirmDialog).not.toHaveBeenCalled()
    expect(toastText()).toBe(manual ? 'Vous avez déjà la dernière version' : null)
  })

  it('with an update refused: asks with the two-line prompt and does nothing more', async () => {
    ipc.checkForUpdate.mockResolvedValue(UPDATE)
    await checks[kind]()
    expect(ipc.confirmDialog).toHaveBeenCalledWith(PROMPT)
    expect(ipc.downloadAndInstallUpdate).not.toHaveBeenCalled()
    expect(toastText()).toBeNull()
  })

  it('with an update accepted: downloads and installs it, then restarts', async () => {
    ipc.checkForUpdate.mockResolvedValue(UPDATE)
    ipc.confirmDialog.mockResolvedValue(true)
    await checks[kind]()
    expect(ipc.downloadAndInstallUpdate).toHaveBeenCalledWith(42)
    expect(ipc.restartProgram).toHaveBeenCalledTimes(1)
    expect(ipc.downloadAndInstallUpdate.mock.invocationCallOrder[0]).toBeLessThan(ipc.restartProgram.mock.invocationCallOrder[0])
    expect(toastText()).toBe('Téléchargement de la mise à jour...')
  })

  it.each([
    ['the check', () => ipc.checkForUpdate.mockRejectedValue('error sending request')],
    ['the confirmation', () => ipc.confirmDialog.mockRejectedValue('error sending request')],
    ['the download', () => ipc.downloadAndInstallUpdate.mockRejectedValue('error sending request')],
    ['the restart', () => ipc.restartProgram.mockRejectedValue('error sending request')],
  ])('when %s fails: a console line, and a toast for the manual check only', async (_step, arrange) => {
    const consoleError = spyConsoleError()
    ipc.checkForUpdate.mockResolvedValue(UPDATE)
    ipc.confirmDialog.mockResolvedValue(true)
    arrange()
    await checks[kind]()
    expect(consoleError).toHaveBeenCalledWith(ERROR_LINE, 'error sending request')
    if (manual) expect(toastText()).toBe('Erreur lors de la vérification des mises à jour')
    else expect(toastText()).not.toBe('Erreur lors de la vérification des mises à jour')
  })
})

it('runs the automatic check behind the FFmpeg gate too', async () => {
  ipc.checkFfmpeg.mockReturnValue(deferred().promise)
  await renderApp({ ready: false })
  await act(() => vi.advanceTimersByTimeAsync(2000))
  expect(ipc.checkForUpdate).toHaveBeenCalledTimes(1)
})

it('keeps the update button busy through the confirmation and the download', async () => {
  const download = deferred()
  ipc.checkForUpdate.mockResolvedValue(UPDATE)
  ipc.confirmDialog.mockResolvedValue(true)
  ipc.downloadAndInstallUpdate.mockReturnValue(download.promise)
  await checks.manual()
  const busy = screen.getByRole('button', { name: 'Vérification...' })
  expect(busy).toBeDisabled()
  expect(busy).toHaveClass('opacity-50')
  expect(busy.querySelector('svg')).toHaveClass('animate-spin')
  spyConsoleError()
  await act(async () => download.reject('signature mismatch'))
  await settle()
  const idle = screen.getByRole('button', { name: 'Vérifier' })
  expect(idle).toBeEnabled()
  expect(idle).not.toHaveClass('opacity-50')
})
