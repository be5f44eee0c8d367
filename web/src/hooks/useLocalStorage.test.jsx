import { act, renderHook } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { useLocalStorage } from './useLocalStorage'

describe('useLocalStorage', () => {
  it.each([
    ['nothing stored', null, 'light'],
    ['an empty text', '', 'light'],
    ['text that is not JSON', 'dark', 'light'],
    ['a JSON value', '"dark"', 'dark'],
  ])('starts from %s as %j', (_case, stored, expected) => {
    if (stored !== null) window.localStorage.setItem('theme', stored)
    const { result } = renderHook(() => useLocalStorage('theme', 'light'))
    expect(result.current[0]).toBe(expected)
  })

  it('keeps working for the page when local storage refuses to read and write', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError')
    })
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError')
    })
    const { result } = renderHook(() => useLocalStorage('theme', 'light'))
    expect(result.current[0]).toBe('light')
    act(() => result.current[1]('dark'))
    expect(result.current[0]).toBe('dark')
  })
})
