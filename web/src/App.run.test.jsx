import { screen, within } from '@testing-library/react'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import * as ipc from './test/fakeIpc'
import { deferred } from './test/fakeIpc'
import { renderApp, settle, spyConsoleError } from './test/renderApp'

vi.mock('./ipc', () => import('./test/fakeIpc'))

const VIDEO = '/home/ana/Vidéos/talk.final.mp4'
const dropZone = () => screen.getByRole('button', { name: /Sélectionnez une vidéo à traduire/ })
const startButton = () => screen.getByRole('button', { name: 'Lancer la traduction' })
const switchOf = (label) => screen.getByRole('checkbox', { name: new RegExp(label) })

beforeEach(() => {
  ipc.resetFakeIpc()
  ipc.keyringGet.mockResolvedValue('gsk_saved')
  ipc.openVideoDialog.mockResolvedValue(VIDEO)
})

async function withFile() {
  const app = await renderApp()
  await app.user.click(dropZone())
  return app
}

describe('choosing a video', () => {
  it.each([
    ['a click on the zone', (user) => user.click(dropZone())],
    ['a click on its inner button', (user) => user.click(screen.getByRole('button', { name: 'Choisir un fichier' }))],
    ['Enter', async (user) => (dropZone().focus(), user.keyboard('{Enter}'))],
    ['Space', async (user) => (dropZone().focus(), user.keyboard(' '))],
  ])('opens the picker on %s and shows the file card', async (_how, act) => {
    const { user } = await renderApp()
    await act(user)
    expect(ipc.openVideoDialog).toHaveBeenCalledTimes(1)
    expect(screen.getByText('talk.final.mp4')).toBeInTheDocument()
    expect(screen.getByText('Prêt à traduire')).toBeInTheDocument()
  })

  it('keeps the inner button out of the keyboard order', async () => {
    await renderApp()
    expect(dropZone()).toHaveAttribute('tabindex', '0')
    expect(screen.getByRole('button', { name: 'Choisir un fichier' })).toHaveAttribute('tabindex', '-1')
  })

  it.each([
    ['cancelled', () => ipc.openVideoDialog.mockResolvedValue(null)],
    ['failed', () => ipc.openVideoDialog.mockRejectedValue('dialog failed')],
  ])('changes nothing when the picker is %s', async (_how, arrange) => {
    spyConsoleError()
    arrange()
    const { user } = await renderApp()
    await user.click(dropZone())
    expect(dropZone()).toBeInTheDocument()
    expect(screen.queryByRole('status')).not.toBeInTheDocument()
  })

  it.each([
    ['C:\\Users\\ana\\clip.mov', 'clip.mov'],
    ['/videos/', '/videos/'],
    ['plain.mkv', 'plain.mkv'],
  ])('names %s as %s', async (path, name) => {
    ipc.openVideoDialog.mockResolvedValue(path)
    await withFile()
    expect(screen.getByText(name, { selector: 'p' })).toBeInTheDocument()
  })

  it('highlights the zone while files are dragged and takes the first dropped path', async () => {
    await renderApp()
    ipc.fire(ipc.DRAG_ENTER, { paths: ['/a.mp4'], position: { x: 1, y: 2 } })
    expect(dropZone()).toHaveClass('drop-zone', 'active')
    ipc.fire(ipc.DRAG_LEAVE)
    expect(dropZone()).not.toHaveClass('active')
    ipc.fire(ipc.DRAG_ENTER, { paths: ['/a.mp4'], position: { x: 1, y: 2 } })
    ipc.fire(ipc.DRAG_DROP, { paths: ['/first.avi', '/second.mp4'], position: { x: 1, y: 2 } })
    expect(screen.getByText('first.avi')).toBeInTheDocument()
  })

  it('ignores a drop behind the FFmpeg gate', async () => {
    ipc.checkFfmpeg.mockResolvedValueOnce(false).mockResolvedValue(true)
    ipc.installFfmpeg.mockRejectedValue('no network')
    spyConsoleError()
    const { user } = await renderApp({ ready: false })
    ipc.fire(ipc.DRAG_DROP, { paths: ['/early.mp4'], position: { x: 0, y: 0 } })
    await user.click(screen.getByRole('button', { name: 'Réessayer' }))
    await settle()
    expect(dropZone()).toBeInTheDocument()
  })

  it('ignores a drop during a run', async () => {
    const run = deferred()
    ipc.processVideo.mockReturnValue(run.promise)
    const { user } = await withFile()
    await user.click(startButton())
    ipc.fire(ipc.DRAG_DROP, { paths: ['/other.mp4'], position: { x: 0, y: 0 } })
    expect(screen.getByText('Démarrage...')).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Lancer la traduction' })).not.toBeInTheDocument()
  })

  it('brings the drop zone back with the remove button', async () => {
    const { user } = await withFile()
    await user.click(screen.getByRole('button', { name: 'Retirer la vidéo' }))
    expect(dropZone()).toBeInTheDocument()
  })
})

describe('a run', () => {
  it('sends the file, the key and the switches, which start as SRT off, VTT off, burn-in on', async () => {
    const { user } = await withFile()
    expect([switchOf('Fichier SRT'), switchOf('Fichier VTT'), switchOf('Incrustation vidéo')].map((s) => s.checked)).toEqual([
      false,
      false,
      true,
    ])
    await user.click(screen.getByText('Format web standard'))
    await user.click(startButton())
    expect(ipc.processVideo).toHaveBeenCalledWith({
      videoPath: VIDEO,
      apiKey: 'gsk_saved',
      generateSrt: false,
      generateVtt: true,
      enableBurnIn: true,
    })
  })

  it('shows "Démarrage..." at 5 % until the first stage, then each stage as it comes', async () => {
    const run = deferred()
    ipc.processVideo.mockReturnValue(run.promise)
    const { user } = await withFile()
    await user.click(startButton())
    expect(screen.getByText('Démarrage...')).toBeInTheDocument()
    expect(screen.getByText('5% effectué')).toBeInTheDocument()
    ipc.fire(ipc.PROCESSING_STAGE, { stage: 'translating', progress: 60, message: 'Translating 12 segments...' })
    expect(screen.getByText('Translating 12 segments...')).toBeInTheDocument()
    expect(screen.getByText('60% effectué')).toBeInTheDocument()
    expect(document.querySelector('.progress-bar-fill').style.width).toBe('60%')
  })

  it.each([
    [{ srt_path: '/job/subtitles.fr.srt', vtt_path: '/job/subtitles.fr.vtt', video_path: '/job/video_subbed.mp4' }, ['Sous-titres (.srt)', 'Sous-titres Web (.vtt)', 'Vidéo complète (.mp4)']],
    [{ srt_path: null, vtt_path: null, video_path: '/job/video_subbed.mp4' }, ['Vidéo complète (.mp4)']],
    [{ srt_path: null, vtt_path: null, video_path: null }, []],
  ])('shows the result panel with one save button per output: %o', async (paths, buttons) => {
    ipc.processVideo.mockResolvedValue({ ...paths, segments: [] })
    const { user } = await withFile()
    await user.click(startButton())
    const panel = screen.getByText('Traduction terminée !').closest('.glass-panel')
    const saves = within(panel)
      .getAllByRole('button')
      .map((b) => b.textContent)
      .filter((t) => t !== 'Traduire une autre vidéo')
    expect(saves).toEqual(buttons)
    if (buttons.length === 1) expect(within(panel).getByRole('button', { name: buttons[0] })).toHaveClass('btn-primary')
  })

  it.each([
    ['FFmpeg not installed', 'FFmpeg not installed'],
    ['', 'Le traitement a échoué'],
  ])('shows a failure %j as %j in the error panel and on the console', async (failure, shown) => {
    const consoleError = spyConsoleError()
    ipc.processVideo.mockRejectedValue(failure)
    const { user } = await withFile()
    await user.click(startButton())
    const panel = screen.getByRole('alert')
    expect(within(panel).getByText('Erreur de traitement')).toBeInTheDocument()
    expect(within(panel).getByText(shown)).toBeInTheDocument()
    expect(consoleError).toHaveBeenCalledWith('Erreur backend:', failure)
    expect(screen.queryByText('Prêt à traduire')).not.toBeInTheDocument()
  })

  it('"Réessayer" brings the drop zone back with the error below until a file is chosen', async () => {
    spyConsoleError()
    ipc.processVideo.mockRejectedValue('Transcription failed: error sending request')
    const { user } = await withFile()
    await user.click(startButton())
    await user.click(within(screen.getByRole('alert')).getByRole('button', { name: 'Réessayer' }))
    expect(dropZone()).toBeInTheDocument()
    expect(screen.getByRole('alert')).toBeInTheDocument()
    await user.click(dropZone())
    expect(screen.queryByRole('alert')).not.toBeInTheDocument()
  })

  it('"Traduire une autre vidéo" brings the drop zone back and the switches keep their values', async () => {
    const { user } = await withFile()
    await user.click(screen.getByText('Fichier SRT'))
    await user.click(startButton())
    await user.click(screen.getByRole('button', { name: 'Traduire une autre vidéo' }))
    await user.click(dropZone())
    expect(switchOf('Fichier SRT')).toBeChecked()
  })

  it('keeps the start button disabled and shows the hint while no key is saved', async () => {
    ipc.keyringGet.mockResolvedValue(null)
    const { user } = await withFile()
    expect(startButton()).toBeDisabled()
    expect(screen.getByText('Configurez votre clé API dans les paramètres pour commencer')).toBeInTheDocument()
    await user.click(startButton())
    expect(ipc.processVideo).not.toHaveBeenCalled()
  })
})

describe('saving an output', () => {
  const result = { srt_path: '/job/subtitles.fr.srt', vtt_path: null, video_path: null, segments: [] }

  async function finishedRun() {
    ipc.processVideo.mockResolvedValue(result)
    const app = await withFile()
    await app.user.click(startButton())
    return app
  }

  it('copies to the chosen place, every time it is asked', async () => {
    ipc.saveFileDialog.mockResolvedValue('/home/ana/Documents/talk.srt')
    const { user } = await finishedRun()
    const save = screen.getByRole('button', { name: 'Sous-titres (.srt)' })
    await user.click(save)
    await user.click(save)
    expect(ipc.saveFileDialog).toHaveBeenCalledWith('subtitles.fr.srt')
    expect(ipc.copyFile).toHaveBeenCalledTimes(2)
    expect(ipc.copyFile).toHaveBeenCalledWith('/job/subtitles.fr.srt', '/home/ana/Documents/talk.srt')
    expect(screen.getByRole('status')).toHaveTextContent('Fichier enregistré avec succès')
  })

  it('says nothing when the save dialog is cancelled', async () => {
    const { user } = await finishedRun()
    await user.click(screen.getByRole('button', { name: 'Sous-titres (.srt)' }))
    expect(ipc.copyFile).not.toHaveBeenCalled()
    expect(screen.queryByRole('status')).not.toBeInTheDocument()
  })

  it.each([
    ['the save dialog', () => ipc.saveFileDialog.mockRejectedValue('dialog failed')],
    ['the copy', () => (ipc.saveFileDialog.mockResolvedValue('/x.srt'), ipc.copyFile.mockRejectedValue('Command plugin:fs|copy_file not allowed by ACL'))],
  ])('shows "Echec de l\'enregistrement" when %s fails', async (_step, arrange) => {
    arrange()
    const { user } = await finishedRun()
    await user.click(screen.getByRole('button', { name: 'Sous-titres (.srt)' }))
    const toast = screen.getByRole('status')
    expect(toast).toHaveTextContent("Echec de l'enregistrement")
    expect(toast.querySelector('.lucide-circle-alert')).toBeInTheDocument()
  })
})
