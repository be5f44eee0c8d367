import { act, fireEvent, screen } from '@testing-library/react'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import * as ipc from './test/fakeIpc'
import { deferred } from './test/fakeIpc'
import { renderApp, settle, spyConsoleError } from './test/renderApp'

vi.mock('./ipc', () => import('./test/fakeIpc'))

beforeEach(() => ipc.resetFakeIpc())

const dialog = () => screen.queryByRole('dialog', { name: 'Paramètres' })
const keyField = () => screen.getByLabelText('Clé API')
const saveButton = () => screen.getByRole('button', { name: 'Enregistrer la configuration' })
const toast = () => screen.queryByRole('status')

async function openSettings() {
  const app = await renderApp()
  await app.user.click(screen.getByRole('button', { name: 'Paramètres' }))
  return app
}

describe('the saved key', () => {
  it('comes from the key storage, and "settings.json" is not read', async () => {
    ipc.keyringGet.mockResolvedValue('gsk_from_keyring')
    await renderApp()
    expect(ipc.keyringGet).toHaveBeenCalledWith(3, 'api_key')
    expect(ipc.storeLoad).not.toHaveBeenCalled()
    expect(screen.getByText('Clé API configurée')).toHaveClass('status-pill', 'status-pill-ok')
  })

  it('moves a clear "api_key" out of "settings.json" into the key storage, in this order', async () => {
    ipc.storeGet.mockResolvedValue(['gsk_left_in_clear', true])
    await renderApp()
    expect(ipc.storeLoad).toHaveBeenCalledWith('settings.json')
    expect(ipc.storeGet).toHaveBeenCalledWith(7, 'api_key')
    expect(ipc.keyringSet).toHaveBeenCalledWith(3, 'api_key', 'gsk_left_in_clear')
    expect(ipc.storeDelete).toHaveBeenCalledWith(7, 'api_key')
    expect(ipc.storeSave).toHaveBeenCalledWith(7)
    const order = [ipc.keyringOpen, ipc.keyringGet, ipc.storeLoad, ipc.storeGet, ipc.keyringSet, ipc.storeDelete, ipc.storeSave].map(
      (fn) => fn.mock.invocationCallOrder[0],
    )
    expect(order).toEqual([...order].sort((a, b) => a - b))
    expect(screen.getByText('Clé API configurée')).toBeInTheDocument()
  })

  it.each([
    ['no entry', [null, false]],
    ['an empty entry', ['', true]],
  ])('leaves the key empty and the file alone with %s in "settings.json"', async (_case, answer) => {
    ipc.storeGet.mockResolvedValue(answer)
    await renderApp()
    expect(ipc.keyringSet).not.toHaveBeenCalled()
    expect(ipc.storeDelete).not.toHaveBeenCalled()
    expect(screen.getByText('Clé API requise')).toHaveClass('status-pill-warn')
  })

  it('keeps the clear key in the file when the key storage refuses it', async () => {
    const consoleError = spyConsoleError()
    ipc.storeGet.mockResolvedValue(['gsk_left_in_clear', true])
    ipc.keyringSet.mockRejectedValue('keyring locked')
    await renderApp()
    expect(ipc.storeDelete).not.toHaveBeenCalled()
    expect(consoleError).toHaveBeenCalledWith('Failed to init store:', 'keyring locked')
  })

  it.each([
    ['opening', () => ipc.keyringOpen.mockRejectedValue('no secret service'), false],
    ['reading', () => ipc.keyringGet.mockRejectedValue('no secret service'), true],
  ])('logs "Failed to init store:" when %s the key storage fails', async (_step, arrange, canSave) => {
    const consoleError = spyConsoleError()
    arrange()
    const { user } = await openSettings()
    expect(consoleError).toHaveBeenCalledWith('Failed to init store:', 'no secret service')
    await user.type(keyField(), 'gsk_new')
    await user.click(saveButton())
    // Without a handle nothing happens at all; with one the key is written.
    expect(ipc.keyringSet).toHaveBeenCalledTimes(canSave ? 1 : 0)
    expect(dialog() === null).toBe(canSave)
    if (!canSave) expect(toast()).not.toBeInTheDocument()
  })

  it('saves the key as typed, says so and closes the dialog', async () => {
    const { user } = await openSettings()
    await user.type(keyField(), '   ')
    await user.click(saveButton())
    expect(ipc.keyringSet).toHaveBeenCalledWith(3, 'api_key', '   ')
    expect(toast()).toHaveTextContent('Clé API enregistrée avec succès')
    expect(dialog()).not.toBeInTheDocument()
    expect(screen.getByText('Clé API configurée')).toBeInTheDocument()
    expect(window.localStorage.getItem('api_key')).toBeNull()
    expect(Object.values(window.localStorage).join()).not.toContain('   ')
  })

  it('keeps the dialog open and the old key when the write fails', async () => {
    const consoleError = spyConsoleError()
    ipc.keyringSet.mockRejectedValue('write refused')
    const { user } = await openSettings()
    await user.type(keyField(), 'gsk_new')
    await user.click(saveButton())
    expect(consoleError).toHaveBeenCalledWith('write refused')
    expect(toast()).toHaveTextContent('Erreur de sauvegarde')
    expect(dialog()).toBeInTheDocument()
    expect(screen.getByText('Clé API requise')).toBeInTheDocument()
  })
})

describe('the settings dialog', () => {
  it.each([
    ['empty', '', '', false],
    ['spaces', '', '  ', true],
    ['the saved key typed again', 'gsk_saved', 'gsk_saved', false],
    ['a different key', 'gsk_saved', 'gsk_other', true],
  ])('enables saving for %s', async (_case, saved, typed, enabled) => {
    ipc.keyringGet.mockResolvedValue(saved || null)
    const { user } = await openSettings()
    await user.clear(keyField())
    if (typed) await user.type(keyField(), typed)
    expect(saveButton().disabled).toBe(!enabled)
  })

  it.each([
    ['its close button', (user) => user.click(screen.getAllByRole('button', { name: 'Fermer' })[0])],
    ['Escape', (user) => user.keyboard('{Escape}')],
    ['a click on the backdrop', (user) => user.click(dialog().parentElement)],
  ])('closes by %s but not by a click inside the panel', async (_how, close) => {
    const { user } = await openSettings()
    await user.click(screen.getByText('Apparence'))
    expect(dialog()).toBeInTheDocument()
    await close(user)
    expect(dialog()).not.toBeInTheDocument()
  })

  it.each([
    ['its close button', (user) => user.click(screen.getAllByRole('button', { name: 'Fermer' })[0])],
    ['Escape', (user) => user.keyboard('{Escape}')],
    ['a saved key', async (user) => (await user.type(keyField(), 'gsk_new'), user.click(saveButton()))],
  ])('takes the focus while open and gives it back to the settings button when closed by %s', async (_how, close) => {
    const { user } = await openSettings()
    expect(dialog()).toHaveFocus()
    await user.keyboard('{Tab}')
    expect(dialog()).toContainElement(document.activeElement)
    await close(user)
    expect(dialog()).not.toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Paramètres' })).toHaveFocus()
  })

  it('keeps the revealed state across a closing but not the typed key', async () => {
    ipc.keyringGet.mockResolvedValue('gsk_saved')
    const { user } = await openSettings()
    expect(keyField()).toHaveAttribute('type', 'password')
    expect(keyField()).toHaveAttribute('placeholder', 'gsk_...')
    await user.click(screen.getByRole('button', { name: 'Afficher' }))
    await user.type(keyField(), 'xyz')
    await user.keyboard('{Escape}')
    await user.click(screen.getByRole('button', { name: 'Paramètres' }))
    expect(keyField()).toHaveAttribute('type', 'text')
    expect(keyField()).toHaveValue('gsk_saved')
    expect(screen.getByRole('button', { name: 'Masquer' })).toBeInTheDocument()
  })

  it('switches the theme from its appearance button', async () => {
    window.localStorage.setItem('theme', '"dark"')
    const { user } = await openSettings()
    expect(screen.getByText('Mode Sombre')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: 'Clair' }))
    expect(screen.getByText('Mode Clair')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Sombre' })).toBeInTheDocument()
    expect(document.documentElement).toHaveClass('light')
  })
})

describe('removing FFmpeg', () => {
  const removeButton = () => screen.getByTitle('Désinstaller FFmpeg')

  it('asks first and does nothing when refused', async () => {
    const { user } = await openSettings()
    await user.click(removeButton())
    expect(ipc.confirmDialog).toHaveBeenCalledWith('Désinstaller FFmpeg ?')
    expect(ipc.uninstallFfmpeg).not.toHaveBeenCalled()
    expect(dialog()).toBeInTheDocument()
  })

  it('shows the plain gate with its retry after an accepted removal, and installs again from it', async () => {
    ipc.confirmDialog.mockResolvedValue(true)
    const { user } = await openSettings()
    await user.click(removeButton())
    expect(screen.getByText('FFmpeg requis')).toBeInTheDocument()
    ipc.checkFfmpeg.mockResolvedValue(false)
    await user.click(screen.getByRole('button', { name: 'Réessayer' }))
    expect(ipc.installFfmpeg).toHaveBeenCalledTimes(1)
    expect(screen.getByRole('img', { name: 'Corvellan' })).toBeInTheDocument()
  })

  it('comes back from the gate\'s reinstall with the dialog closed and no removal toast', async () => {
    ipc.confirmDialog.mockResolvedValue(true)
    const { user } = await openSettings()
    await user.click(removeButton())
    expect(screen.getByText('FFmpeg requis')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: 'Réessayer' }))
    expect(screen.getByRole('img', { name: 'Corvellan' })).toBeInTheDocument()
    expect(dialog()).not.toBeInTheDocument()
    expect(toast()).not.toBeInTheDocument()
  })

  it('takes a confirmation box that fails as a refusal', async () => {
    const consoleError = spyConsoleError()
    ipc.confirmDialog.mockRejectedValue('the dialog service failed')
    const { user } = await openSettings()
    await user.click(removeButton())
    await settle()
    expect(consoleError).toHaveBeenCalledWith('confirm failed:', 'the dialog service failed')
    expect(ipc.uninstallFfmpeg).not.toHaveBeenCalled()
    expect(dialog()).toBeInTheDocument()
    expect(toast()).not.toBeInTheDocument()
  })

  it('shows "Echec" and stays ready when the removal fails', async () => {
    ipc.confirmDialog.mockResolvedValue(true)
    ipc.uninstallFfmpeg.mockRejectedValue('Failed to remove ffmpeg')
    const { user } = await openSettings()
    await user.click(removeButton())
    expect(toast()).toHaveTextContent('Echec')
    expect(screen.getByRole('img', { name: 'Corvellan' })).toBeInTheDocument()
  })
})

// Under fake timers the clicks go through fireEvent: user-event's waits would need a running clock.
describe('the toast', () => {
  const click = async (element) => {
    fireEvent.click(element)
    await settle()
  }
  async function saveKey(typed) {
    await click(screen.getByRole('button', { name: 'Paramètres' }))
    fireEvent.change(keyField(), { target: { value: typed } })
    await click(saveButton())
  }

  it("hides after 4000 ms, and a second message keeps the first one's time", async () => {
    vi.useFakeTimers()
    spyConsoleError()
    await renderApp()
    await saveKey('gsk_a')
    expect(toast()).toHaveTextContent('Clé API enregistrée avec succès')
    await act(() => vi.advanceTimersByTimeAsync(3000))
    ipc.keyringSet.mockRejectedValue('refused')
    await saveKey('gsk_b')
    expect(toast()).toHaveTextContent('Erreur de sauvegarde')
    await act(() => vi.advanceTimersByTimeAsync(999))
    expect(toast()).toBeInTheDocument()
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(toast()).not.toBeInTheDocument()
  })

  it('hides at once by its close button', async () => {
    const { user } = await openSettings()
    await user.type(keyField(), 'a')
    await user.click(saveButton())
    await user.click(screen.getByRole('button', { name: 'Fermer' }))
    expect(toast()).not.toBeInTheDocument()
  })

  it('asked for behind the gate, shows for a fresh 4000 ms when the main layout returns', async () => {
    vi.useFakeTimers()
    const check = deferred()
    ipc.checkFfmpeg.mockReturnValue(check.promise)
    ipc.checkForUpdate.mockResolvedValue({ rid: 42, version: '1.1.0' })
    ipc.confirmDialog.mockResolvedValue(true)
    ipc.downloadAndInstallUpdate.mockReturnValue(deferred().promise)
    await renderApp({ ready: false })
    await act(() => vi.advanceTimersByTimeAsync(2000))
    expect(ipc.downloadAndInstallUpdate).toHaveBeenCalledWith(42)
    expect(toast()).not.toBeInTheDocument()
    await act(() => vi.advanceTimersByTimeAsync(10000))
    await act(async () => check.resolve(true))
    await settle()
    expect(toast()).toHaveTextContent('Téléchargement de la mise à jour...')
    await act(() => vi.advanceTimersByTimeAsync(3999))
    expect(toast()).toBeInTheDocument()
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(toast()).not.toBeInTheDocument()
  })

  it('asked for by a removal, is not brought back by the reinstall', async () => {
    vi.useFakeTimers()
    ipc.confirmDialog.mockResolvedValue(true)
    await renderApp()
    await click(screen.getByRole('button', { name: 'Paramètres' }))
    await click(screen.getByTitle('Désinstaller FFmpeg'))
    expect(screen.getByText('FFmpeg requis')).toBeInTheDocument()
    await click(screen.getByRole('button', { name: 'Réessayer' }))
    expect(screen.getByRole('img', { name: 'Corvellan' })).toBeInTheDocument()
    expect(toast()).not.toBeInTheDocument()
  })
})
