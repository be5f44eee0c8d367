import { act, screen } from '@testing-library/react'
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { StrictMode } from 'react'
import { hydrateRoot } from 'react-dom/client'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import App from '../App'
import * as ipc from '../test/fakeIpc'
import { deferred } from '../test/fakeIpc'
import { renderApp, settle, spyConsoleError } from '../test/renderApp'
import { firstScreenMarkup } from './firstScreen'

vi.mock('../ipc', () => import('../test/fakeIpc'))

beforeEach(() => ipc.resetFakeIpc())

const themeScript = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'theme.js'), 'utf8')

describe('the page shell', () => {
  it('shows the first render, which the page then takes over without replacing an element', async () => {
    const consoleError = spyConsoleError()
    const check = deferred()
    ipc.checkFfmpeg.mockReturnValue(check.promise)
    const container = document.body.appendChild(document.createElement('div'))
    container.innerHTML = firstScreenMarkup()
    const shown = [...container.querySelectorAll('*')]
    const markup = container.innerHTML
    const recoverable = []
    let root
    await act(async () => {
      root = hydrateRoot(
        container,
        <StrictMode>
          <App />
        </StrictMode>,
        { onRecoverableError: (error) => recoverable.push(error) },
      )
    })
    await settle()
    expect(recoverable).toEqual([])
    expect(consoleError).not.toHaveBeenCalled()
    expect(container.innerHTML).toBe(markup)
    expect([...container.querySelectorAll('*')].every((element, i) => element === shown[i])).toBe(true)
    expect(screen.getByText('FFmpeg requis')).toBeInTheDocument()
    await act(async () => check.resolve(true))
    expect(await screen.findByRole('img', { name: 'Corvellan' })).toBeInTheDocument()
    act(() => root.unmount())
    container.remove()
  })

  it.each([
    ['nothing', null, true],
    ['"light"', '"light"', true],
    ['"dark"', '"dark"', false],
    ['an empty text', '', true],
    ['text that is not JSON', 'light', true],
    ['"sepia"', '"sepia"', false],
  ])('gives the html element the class that the page gives it, with %s stored', async (_case, stored, light) => {
    if (stored !== null) window.localStorage.setItem('theme', stored)
    new Function(themeScript)()
    expect(document.documentElement.classList.contains('light')).toBe(light)
    document.documentElement.className = ''
    await renderApp()
    expect(document.documentElement.classList.contains('light')).toBe(light)
  })

  it('keeps the default theme when local storage refuses to be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('refused', 'SecurityError')
    })
    new Function(themeScript)()
    expect(document.documentElement).toHaveClass('light')
  })
})
