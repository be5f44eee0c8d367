import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

// The real client over a fake of the WebKit message handler.
let sent
let ipc

beforeEach(async () => {
  sent = []
  window.webkit = { messageHandlers: { corvellan: { postMessage: (text) => sent.push(JSON.parse(text)) } } }
  vi.resetModules()
  ipc = await import('./index.js')
})

afterEach(() => {
  delete window.webkit
})

const deliver = (envelope) =>
  window.dispatchEvent(new CustomEvent('corvellan:ipc', { detail: JSON.stringify({ page: sent[0].page, ...envelope }) }))

describe('the operations', () => {
  it.each([
    ['checkFfmpeg', [], 'check_ffmpeg', {}],
    ['openVideoDialog', [], 'plugin:dialog|open', { options: { multiple: false, filters: [{ name: 'Video', extensions: ['mp4', 'mov', 'mkv', 'avi'] }] } }],
    ['saveFileDialog', ['subtitles.fr.srt'], 'plugin:dialog|save', { options: { defaultPath: 'subtitles.fr.srt', filters: [{ name: 'All Files', extensions: ['*'] }] } }],
    ['copyFile', ['/a', '/b'], 'plugin:fs|copy_file', { fromPath: '/a', toPath: '/b' }],
    ['storeLoad', ['settings.json'], 'plugin:store|load', { path: 'settings.json' }],
    ['storeGet', [7, 'api_key'], 'plugin:store|get', { rid: 7, key: 'api_key' }],
    ['storeDelete', [7, 'api_key'], 'plugin:store|delete', { rid: 7, key: 'api_key' }],
    ['storeSave', [7], 'plugin:store|save', { rid: 7 }],
    ['keyringOpen', [], 'plugin:keyring|open', {}],
    ['keyringGet', [3, 'api_key'], 'plugin:keyring|get', { rid: 3, key: 'api_key' }],
    ['keyringSet', [3, 'api_key', 'gsk_x'], 'plugin:keyring|set', { rid: 3, key: 'api_key', value: 'gsk_x' }],
    ['checkForUpdate', [], 'plugin:updater|check', {}],
    ['restartProgram', [], 'plugin:process|restart', {}],
    ['processVideo', [{ videoPath: '/v.mp4', apiKey: 'k', generateSrt: true, generateVtt: false, enableBurnIn: true }], 'process_video', { videoPath: '/v.mp4', apiKey: 'k', generateSrt: true, generateVtt: false, enableBurnIn: true }],
  ])('%s sends %s', async (name, args, cmd, expected) => {
    const answer = ipc[name](...args)
    expect(sent[0]).toMatchObject({ kind: 'call', cmd, args: expected })
    deliver({ kind: 'answer', id: sent[0].id, ok: true, value: 'fine' })
    await expect(answer).resolves.toBe('fine')
  })

  it('downloads an update with a progress channel of its own', () => {
    ipc.downloadAndInstallUpdate(42)
    const { rid, onEvent } = sent[0].args
    expect(rid).toBe(42)
    expect(Number.isInteger(onEvent.channel)).toBe(true)
  })

  it.each([
    [true, true],
    [false, false],
    [null, false],
  ])('asks the dialog service to confirm, and takes the answer %j as %j', async (value, accepted) => {
    const answer = ipc.confirmDialog('Désinstaller FFmpeg ?')
    expect(sent[0]).toMatchObject({ kind: 'call', cmd: 'plugin:dialog|confirm', args: { message: 'Désinstaller FFmpeg ?' } })
    deliver({ kind: 'answer', id: sent[0].id, ok: true, value })
    await expect(answer).resolves.toBe(accepted)
  })

  // The page tells a refusal from a box that could not be asked, which window.confirm does not.
  it('fails a confirmation whose box the dialog service could not show', async () => {
    const answer = ipc.confirmDialog('Désinstaller FFmpeg ?')
    deliver({ kind: 'answer', id: sent[0].id, ok: false, error: 'no window to show the box on' })
    await expect(answer).rejects.toBe('no window to show the box on')
  })
})

describe('channels', () => {
  it('hands messages to their handler and drops those of a channel without one', () => {
    const handler = vi.fn()
    ipc.invoke('noop')
    const withHandler = ipc.createChannel(handler)
    const without = ipc.createChannel()
    expect(withHandler.channel).not.toBe(without.channel)
    deliver({ kind: 'channel', channel: without.channel, index: 0, message: { event: 'Started' } })
    deliver({ kind: 'channel', channel: withHandler.channel, index: 3, message: { event: 'Progress' } })
    expect(handler).toHaveBeenCalledTimes(1)
    expect(handler).toHaveBeenCalledWith({ event: 'Progress' }, 3)
  })
})
