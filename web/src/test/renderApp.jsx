import { act, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { expect, vi } from 'vitest'
import App from '../App'

// Lets the fake client's answers, and what the page does with them, run to their end. Works the
// same under fake timers, since it waits on promises alone.
export async function settle() {
  await act(async () => {
    for (let turn = 0; turn < 20; turn++) await Promise.resolve()
  })
}

// Renders the page; with `ready`, expects the main layout in place of the FFmpeg gate.
export async function renderApp({ ready = true } = {}) {
  const user = userEvent.setup()
  const view = render(<App />)
  await settle()
  if (ready) expect(screen.getByRole('img', { name: 'Corvellan' })).toBeInTheDocument()
  return { user, ...view }
}

// Mocks console.error and returns the mock, to check the page's console lines.
export const spyConsoleError = () => vi.spyOn(console, 'error').mockImplementation(() => {})
