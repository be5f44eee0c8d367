import { act, screen } from '@testing-library/react'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import * as ipc from './test/fakeIpc'
import { deferred } from './test/fakeIpc'
import { renderApp, spyConsoleError } from './test/renderApp'

vi.mock('./ipc', () => import('./test/fakeIpc'))

beforeEach(() => ipc.resetFakeIpc())

const order = (fn, call = 0) => fn.mock.invocationCallOrder[call]

describe('start-up', () => {
  it('checks FFmpeg, listens, loads the key, then checks for updates after 2000 ms', async () => {
    vi.useFakeTimers()
    await renderApp()
    const listened = ipc.listen.mock.calls.map(([event]) => event)
    expect(listened).toEqual([ipc.PROCESSING_STAGE, ipc.DRAG_ENTER, ipc.DRAG_DROP, ipc.DRAG_LEAVE])
    expect(order(ipc.checkFfmpeg)).toBeLessThan(order(ipc.listen, 0))
    expect(order(ipc.listen, 3)).toBeLessThan(order(ipc.keyringOpen))
    expect(ipc.checkForUpdate).not.toHaveBeenCalled()
    await act(() => vi.advanceTimersByTimeAsync(1999))
    expect(ipc.checkForUpdate).not.toHaveBeenCalled()
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(ipc.checkForUpdate).toHaveBeenCalledTimes(1)
    vi.useRealTimers()
  })

  it('ends its listeners and the pending update check when it unmounts', async () => {
    vi.useFakeTimers()
    const { unmount } = await renderApp()
    expect(ipc.listen).toHaveBeenCalledTimes(4)
    unmount()
    expect(ipc.unlisten.mock.calls.map(([event]) => event).sort()).toEqual(
      [ipc.PROCESSING_STAGE, ipc.DRAG_ENTER, ipc.DRAG_DROP, ipc.DRAG_LEAVE].sort(),
    )
    await vi.advanceTimersByTimeAsync(3000)
    expect(ipc.checkForUpdate).not.toHaveBeenCalled()
    vi.useRealTimers()
  })

  it.each([
    ['"light"', 'light', true],
    ['"dark"', 'dark', false],
    ['not json', 'light', true],
    ['"sepia"', 'sepia', false],
  ])('starts with local storage "theme" = %s as %s', async (stored, _theme, lightClass) => {
    window.localStorage.setItem('theme', stored === 'not json' ? 'light' : stored)
    await renderApp()
    expect(document.documentElement.classList.contains('light')).toBe(lightClass)
  })

  it('starts in "light" when nothing is stored and keeps the theme as JSON text', async () => {
    const { user } = await renderApp()
    expect(document.documentElement).toHaveClass('light')
    await user.click(screen.getByRole('button', { name: 'Passer en mode sombre' }))
    expect(window.localStorage.getItem('theme')).toBe('"dark"')
    expect(document.documentElement).not.toHaveClass('light')
    await user.click(screen.getByRole('button', { name: 'Passer en mode clair' }))
    expect(window.localStorage.getItem('theme')).toBe('"light"')
  })

  it('sets "dark" from a theme value that is neither', async () => {
    window.localStorage.setItem('theme', '42')
    const { user } = await renderApp()
    await user.click(screen.getByRole('button', { name: 'Passer en mode sombre' }))
    expect(window.localStorage.getItem('theme')).toBe('"dark"')
  })
})

describe('the FFmpeg gate', () => {
  it('shows its plain variant until the check answers, even when FFmpeg is there', async () => {
    const check = deferred()
    ipc.checkFfmpeg.mockReturnValue(check.promise)
    await renderApp({ ready: false })
    expect(screen.getByText('FFmpeg requis')).toBeInTheDocument()
    expect(screen.getByText('Nécessaire pour le traitement vidéo')).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Réessayer' })).not.toBeInTheDocument()
    await act(async () => check.resolve(true))
    expect(await screen.findByRole('img', { name: 'Corvellan' })).toBeInTheDocument()
  })

  it('installs after a false check, showing the installing variant until the answer', async () => {
    const install = deferred()
    ipc.checkFfmpeg.mockResolvedValue(false)
    ipc.installFfmpeg.mockReturnValue(install.promise)
    await renderApp({ ready: false })
    expect(await screen.findByText('Installation...')).toBeInTheDocument()
    expect(screen.getByText('Téléchargement en cours (~80 Mo)')).toBeInTheDocument()
    expect(document.querySelector('.progress-bar-fill')).toHaveClass('animate-pulse', 'w-full')
    expect(document.querySelector('.lucide-loader-circle')).toHaveClass('animate-spin')
    await act(async () => install.resolve(null))
    expect(await screen.findByRole('img', { name: 'Corvellan' })).toBeInTheDocument()
  })

  it.each([
    ['the check', () => ipc.checkFfmpeg.mockRejectedValueOnce('ffmpeg lookup failed')],
    [
      'the installation',
      () => {
        ipc.checkFfmpeg.mockResolvedValueOnce(false)
        ipc.installFfmpeg.mockRejectedValueOnce('FFmpeg install failed: error sending request')
      },
    ],
  ])('shows the error and a retry that checks again when %s fails', async (_step, arrange) => {
    const consoleError = spyConsoleError()
    arrange()
    const { user } = await renderApp({ ready: false })
    const failure = await screen.findByText(/^Installation échouée: /)
    const text = failure.textContent.slice('Installation échouée: '.length)
    expect(consoleError).toHaveBeenCalledWith('FFmpeg installation error:', text)
    expect(screen.queryByText('Installation...')).not.toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: 'Réessayer' }))
    expect(await screen.findByRole('img', { name: 'Corvellan' })).toBeInTheDocument()
    expect(ipc.checkFfmpeg).toHaveBeenCalledTimes(2)
  })

  it('shows a failure that carries a message by that message', async () => {
    spyConsoleError()
    ipc.checkFfmpeg.mockRejectedValueOnce(new Error('no search path'))
    await renderApp({ ready: false })
    expect(await screen.findByText('Installation échouée: no search path')).toBeInTheDocument()
  })
})
