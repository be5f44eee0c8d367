import { describe, expect, it } from 'vitest'
import { gateView, initialScreen, screenReducer, workView } from './screen'

const play = (...actions) => actions.reduce(screenReducer, initialScreen)
const ready = { type: 'ffmpegReady' }
const chosen = { type: 'fileChosen', path: '/v/talk.mp4' }
const toast = { type: 'toastShown', message: 'FFmpeg désinstallé', toastType: 'success' }

describe('the FFmpeg gate', () => {
  it.each([
    ['at start', [], { installing: false, error: null, offersRetry: false }],
    ['while installing', [{ type: 'ffmpegInstallStarted' }], { installing: true, error: null, offersRetry: false }],
    [
      'after a failure',
      [{ type: 'ffmpegInstallStarted' }, { type: 'ffmpegFailed', text: 'no network' }],
      { installing: false, error: 'Installation échouée: no network', offersRetry: true },
    ],
    ['after a removal', [ready, { type: 'ffmpegRemoved' }], { installing: false, error: null, offersRetry: true }],
    ['on a retry', [{ type: 'ffmpegFailed', text: 'x' }, { type: 'ffmpegCheckStarted' }], { installing: false, error: null, offersRetry: false }],
    ['once ready', [ready], null],
  ])('shows %s: %o', (_when, actions, view) => {
    expect(gateView(play(...actions).gate)).toEqual(view)
  })

  it('closes the settings dialog when a removal brings it, and the retry drops the toast asked for then', () => {
    const removed = play(ready, { type: 'settingsOpened' }, { type: 'ffmpegRemoved' }, toast)
    expect(removed.settingsOpen).toBe(false)
    expect(removed.toast.isVisible).toBe(true)
    expect(screenReducer(removed, { type: 'ffmpegCheckStarted' }).toast.isVisible).toBe(false)
    // A retry after a failed installation keeps a toast that is still due, for the main layout.
    const failed = play(toast, { type: 'ffmpegFailed', text: 'x' })
    expect(screenReducer(failed, { type: 'ffmpegCheckStarted' }).toast.isVisible).toBe(true)
  })
})

describe('the work section', () => {
  const drop = { type: 'filesDropped', paths: ['/v/dropped.mkv', '/v/other.mp4'] }

  it.each([
    ['dropZone', []],
    ['fileCard', [chosen]],
    ['progress', [chosen, { type: 'runStarted' }]],
    ['result', [chosen, { type: 'runStarted' }, { type: 'runSucceeded', result: { srt_path: null } }]],
    [null, [chosen, { type: 'runStarted' }, { type: 'runFailed', text: '' }]],
    ['dropZone', [chosen, { type: 'runStarted' }, { type: 'runFailed', text: '' }, { type: 'runReset' }]],
    ['dropZone', [chosen, { type: 'fileRemoved' }]],
  ])('shows %s', (view, actions) => {
    expect(workView(play(...actions).run)).toBe(view)
  })

  it('keeps the error text below the drop zone after "Réessayer", until a file is chosen', () => {
    const failed = play(chosen, { type: 'runStarted' }, { type: 'runFailed', text: '' })
    expect(failed.run.errorMsg).toBe('Le traitement a échoué')
    const reset = screenReducer(failed, { type: 'runReset' })
    expect(reset.run.errorMsg).toBe('Le traitement a échoué')
    expect(screenReducer(reset, chosen).run.errorMsg).toBe('')
  })

  it.each([
    ['behind the gate', [], false],
    ['during a run', [ready, chosen, { type: 'runStarted' }], false],
    ['on the drop zone', [ready], true],
    ['after a run', [ready, chosen, { type: 'runStarted' }, { type: 'runFailed', text: 'x' }], true],
  ])('takes the first dropped path %s: %s', (_when, actions, taken) => {
    const before = play(...actions, { type: 'dragEntered' })
    const after = screenReducer(before, drop)
    expect(after.dragActive).toBe(false)
    expect(after.run.file).toBe(taken ? '/v/dropped.mkv' : before.run.file)
    if (taken) expect(after.run).toMatchObject({ fileName: 'dropped.mkv', status: 'idle', errorMsg: '', result: null })
  })

  it('refuses an action it does not know', () => {
    expect(() => screenReducer(initialScreen, { type: 'fileChoosen' })).toThrow('unknown screen action fileChoosen')
  })
})
