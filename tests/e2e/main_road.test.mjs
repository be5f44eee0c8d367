// The main road through the real program: the real FFmpeg, the scripted speech and chat service on
// 127.0.0.1, gnome-keyring on the private bus and the real GTK file choosers answered with xdotool.
// A user passes the gate, saves a key, picks and drops videos, runs a job with every output, saves
// each output, sees a refused key's failure, restarts the program and, on a machine without
// FFmpeg, waits behind the gate while it is installed, then removes it and installs it again.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { access, mkdir, mkdtemp, readdir, readFile, rm, symlink } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { after, before, beforeEach, describe, test } from 'node:test'
import { answerFileDialog, Keyboard } from './desktop.mjs'
import { Harness, WAIT_MS } from './harness.mjs'
import { dropFiles } from './look/drop.mjs'
import { holdTimeouts, releaseTimeouts, TOAST_SHOWN_MS } from './look/page_clock.mjs'
import { ArchiveServer } from './main_road/archive_server.mjs'
import { FakeService } from './main_road/fake_service.mjs'

const run = promisify(execFile)

const KEYRING_PASSWORD = 'main-road-test-password'
const API_KEY = 'gsk_mainRoadTestKey0123456789'
const APP_ID = 'com.corvellan.app'
const SEGMENTS = [
  { start: 0, end: 1.5, en: 'Hello and welcome.', fr: 'Bonjour et bienvenue.' },
  { start: 1.5, end: 3, en: 'This is a short test.', fr: 'Ceci est un court essai.' },
]
const OUTPUTS = [
  { button: 'Sous-titres (.srt)', file: 'subtitles.fr.srt' },
  { button: 'Sous-titres Web (.vtt)', file: 'subtitles.fr.vtt' },
  { button: 'Vidéo complète (.mp4)', file: 'video_subbed.mp4' },
]

// The program reads the test hooks' addresses only when it is built with them; without them it
// would call the real service and download from the real site.
async function missingHooks() {
  const program = await readFile(process.env.CORVELLAN_BINARY)
  return program.includes('CORVELLAN_TEST_SERVICE_BASE_URL')
    ? false
    : 'this build of the program does not read the test hooks (CORVELLAN_TEST_SERVICE_BASE_URL and the others)'
}
const skip = await missingHooks()
// Each step waits on what the window shows, each wait with its own limit; this one only turns a
// step that would wait for ever into a failure that names it.
const STEP = { timeout: 300_000 }

const pageText = (h) => h.run('return document.body.textContent')
const waitFor = (h, what, check, timeoutMs = WAIT_MS) => h.session.wait(check, timeoutMs, what)
const waitForText = (h, text, timeoutMs) =>
  waitFor(h, `"${text}" on screen`, async () => (await pageText(h)).includes(text), timeoutMs)
const waitForGone = (h, text) => waitFor(h, `"${text}" gone`, async () => !(await pageText(h)).includes(text))
const buttonWithText = (text) => `//button[normalize-space(.)=${JSON.stringify(text)}]`
const clickButton = async (h, text) => (await h.session.findElement({ xpath: buttonWithText(text) })).click()
const click = async (h, css) => (await h.session.findElement({ css })).click()
const buttonTexts = (h, css) => h.run('return [...document.querySelectorAll(args[0])].map((b) => b.textContent.trim())', css)
const htmlClass = (h) => h.run('return document.documentElement.className')

// Runs `action`, then waits for the toast `text` that it shows and closes it, so that the next one
// is seen afresh. The toast would hide itself after 4 s, which a busy machine may outlast before
// the test sees it: meanwhile it stays until the test closes it.
async function takeToast(h, text, action) {
  await holdTimeouts(h, TOAST_SHOWN_MS)
  try {
    await action()
    await waitFor(h, `the toast "${text}"`, async () => (await h.run('return document.querySelector("[role=status] p")?.textContent ?? null')) === text)
    await click(h, '[role=status] button[aria-label="Fermer"]')
    await waitFor(h, 'the toast closed', async () => h.run('return document.querySelector("[role=status]") === null'))
  } finally {
    await releaseTimeouts(h)
  }
}

// Waits until the held transcription request has come to the service; a run that fails before it
// shows the error panel instead, whose text is then the failure.
async function untilTranscriptionArrives(h, hold) {
  let arrived = false
  hold.arrived.then(() => (arrived = true))
  const errorText = () => h.run('return document.querySelector("[role=alert]")?.textContent ?? null')
  await waitFor(h, 'the transcription request', async () => arrived || (await errorText()) !== null, 120_000)
  if (!arrived) assert.fail(`the run failed before its transcription: ${await errorText()}`)
}

// The files under `folder` whose bytes hold `text`.
async function filesHolding(folder, text) {
  const found = []
  for (const entry of await readdir(folder, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue
    const path = join(entry.parentPath ?? entry.path, entry.name)
    const bytes = await readFile(path).catch(() => null)
    if (bytes?.includes(text)) found.push(path)
  }
  return found
}

// A short video with a test picture and a tone, so that the audio extraction has a track.
async function makeVideo(path, frequency) {
  await run('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=15:duration=3',
    '-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=3`,
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', path,
  ])
}

let scratch
let service

before(async () => {
  scratch = await mkdtemp(join(tmpdir(), 'corvellan-main-road-'))
  service = await FakeService.start({ segments: SEGMENTS })
})

after(async () => {
  await service?.stop()
  if (scratch) await rm(scratch, { recursive: true, force: true })
})

// Every outside address of the program points at the test's own servers.
const hooks = (extra = {}) => ({
  CORVELLAN_TEST_SERVICE_BASE_URL: `${service.url}/openai/v1`,
  CORVELLAN_TEST_UPDATE_ENDPOINT: `${service.url}/updates/latest.json`,
  CORVELLAN_TEST_FFMPEG_DOWNLOAD_URL: `${service.url}/nothing-to-download.zip`,
  CORVELLAN_TEST_FFMPEG_ARCHIVE_DIGEST: '0'.repeat(64),
  no_proxy: '127.0.0.1,localhost',
  ...extra,
})

describe('a user translates videos from start to end', { skip }, () => {
  let h
  let picked
  let dropped
  let saved
  let jobFolder

  before(async () => {
    picked = join(scratch, 'Réunion du lundi.mp4')
    dropped = join(scratch, 'dropped clip.mov')
    saved = join(scratch, 'saved')
    await mkdir(saved)
    await Promise.all([makeVideo(picked, 440), makeVideo(dropped, 660)])
    h = await Harness.start({ keyringPassword: KEYRING_PASSWORD, extraEnv: hooks() })
  })

  after(async () => {
    await h?.stop()
  })

  // A step that failed halfway leaves no toast or settings dialog in front of the next one.
  beforeEach(async () => {
    await releaseTimeouts(h)
    for (const closer of ['[role=status] button[aria-label="Fermer"]', '[role=dialog] button[aria-label="Fermer"]'])
      await h.run('document.querySelector(args[0])?.click()', closer)
    await waitFor(h, 'nothing open', async () => h.run('return document.querySelector("[role=dialog], [role=status]") === null'))
  })

  test('the gate finds FFmpeg and gives way to the main layout', STEP, async () => {
    await waitForText(h, 'Sélectionnez une vidéo à traduire')
    const text = await pageText(h)
    assert.ok(!text.includes('FFmpeg requis'))
    assert.ok(text.includes('Clé API requise'))
  })

  test('the settings dialog saves the key into the keyring', STEP, async () => {
    await click(h, 'header button[aria-label="Paramètres"]')
    const field = await h.session.findElement({ css: '[role=dialog] input' })
    assert.equal(await field.getAttribute('type'), 'password')
    await field.sendKeys(API_KEY)
    await takeToast(h, 'Clé API enregistrée avec succès', () => clickButton(h, 'Enregistrer la configuration'))
    assert.equal(await h.run('return document.querySelector("[role=dialog]")'), null)
    assert.ok((await pageText(h)).includes('Clé API configurée'))

    // The key storage holds it, read back through the program's own keyring service.
    const kept = await h.run(`
      const rid = await client.invoke('plugin:keyring|open')
      return client.invoke('plugin:keyring|get', { rid, key: 'api_key' })`)
    assert.equal(kept, API_KEY)
    // And no file holds it in clear: not the settings store, not the web view's storage.
    assert.deepEqual(await filesHolding(h.root, API_KEY), [])
  })

  test('a video is picked in the open dialog, then another one dropped on the window', STEP, async () => {
    await answerFileDialog(h, () => click(h, '.drop-zone'), picked, async () => (await pageText(h)).includes('Réunion du lundi.mp4'))
    assert.ok((await pageText(h)).includes('Prêt à traduire'))
    await dropFiles(h, [dropped])
    await waitForText(h, 'dropped clip.mov')
    assert.ok(!(await pageText(h)).includes('Réunion du lundi.mp4'))
  })

  test('a run with every output goes through the progress panel to the result panel', STEP, async () => {
    // Off by default: the two subtitle files; on: the burn-in.
    for (const label of ['Fichier SRT', 'Fichier VTT']) await (await h.session.findElement({ xpath: `//label[.//*[normalize-space(.)=${JSON.stringify(label)}]]` })).click()
    assert.deepEqual(await h.run('return [...document.querySelectorAll("label input[type=checkbox]")].map((c) => c.checked)'), [true, true, true])

    const hold = service.holdTranscription()
    await clickButton(h, 'Lancer la traduction')
    await untilTranscriptionArrives(h, hold)
    await waitForText(h, '% effectué')
    assert.ok((await pageText(h)).includes('Le traitement peut prendre quelques minutes selon la taille de la vidéo...'))
    hold.release()

    await waitForText(h, 'Traduction terminée !', 120_000)
    assert.deepEqual(await buttonTexts(h, '.glass-panel button'), [...OUTPUTS.map((o) => o.button), 'Traduire une autre vidéo'])
    // The saved key went with every request of the run.
    const transcriptions = service.calls('/audio/transcriptions')
    const translations = service.calls('/chat/completions')
    assert.equal(transcriptions.length, 1)
    assert.equal(translations.length, SEGMENTS.length)
    for (const request of [...transcriptions, ...translations]) {
      assert.equal(request.authorization, `Bearer ${API_KEY}`)
      assert.equal(request.path.startsWith('/openai/v1/'), true)
    }

    const output = join(h.env.XDG_DATA_HOME, APP_ID, 'output')
    const jobs = await readdir(output)
    assert.equal(jobs.length, 1)
    assert.match(jobs[0], /^dropped clip_/)
    jobFolder = join(output, jobs[0])
    const srt = await readFile(join(jobFolder, 'subtitles.fr.srt'), 'utf8')
    for (const segment of SEGMENTS) assert.ok(srt.includes(segment.fr), srt)
  })

  test('each output is saved through the save dialog as a copy of the job folder\'s file', STEP, async () => {
    for (const output of OUTPUTS) {
      const destination = join(saved, `copie de ${output.file}`)
      await takeToast(h, 'Fichier enregistré avec succès', () =>
        answerFileDialog(
          h,
          () => clickButton(h, output.button),
          destination,
          async () => access(destination).then(() => true, () => false),
        ),
      )
      assert.ok((await readFile(destination)).equals(await readFile(join(jobFolder, output.file))), output.file)
    }
    // The job folder keeps its files.
    assert.deepEqual((await readdir(jobFolder)).sort(), OUTPUTS.map((o) => o.file).sort())
  })

  test('a refused key ends the run on the error panel with the back end\'s text, and "Réessayer" brings the drop zone back', STEP, async () => {
    await clickButton(h, 'Traduire une autre vidéo')
    await waitForText(h, 'Sélectionnez une vidéo à traduire')
    // Picked in the dialog this time: the run reaching the service shows that the chooser's path
    // came to the back end whole.
    await answerFileDialog(h, () => click(h, '.drop-zone'), picked, async () => (await pageText(h)).includes('Réunion du lundi.mp4'))
    service.failWith(401)
    try {
      await clickButton(h, 'Lancer la traduction')
      await waitFor(h, 'the error panel', async () => h.run('return document.querySelector("[role=alert]") !== null'), 120_000)
    } finally {
      service.failWith(null)
    }
    const panel = await h.run('return [...document.querySelectorAll("[role=alert] p")].map((p) => p.textContent)')
    assert.deepEqual(panel, ['Erreur de traitement', 'Transcription failed: Transcription failed'])
    assert.ok(!(await pageText(h)).includes('Traduction terminée !'))
    // The chosen video was found and its audio sent: the second run's transcription was refused.
    assert.equal(service.calls('/audio/transcriptions').length, 2)

    await clickButton(h, 'Réessayer')
    await waitFor(h, 'the drop zone', async () => h.run('return document.querySelector(".drop-zone") !== null'))
    // The error panel stays below the drop zone until a file is chosen.
    assert.equal(await h.run('return document.querySelector("[role=alert] p:last-of-type")?.textContent'), 'Transcription failed: Transcription failed')
  })

  test('a restart keeps the theme and the key, the key read from the keyring', STEP, async () => {
    assert.equal(await htmlClass(h), 'light')
    await click(h, 'header button[aria-label="Passer en mode sombre"]')
    await waitFor(h, 'the dark theme', async () => (await htmlClass(h)) === '')

    await h.restart()
    await waitForText(h, 'Sélectionnez une vidéo à traduire')
    await waitForText(h, 'Clé API configurée')
    assert.equal(await htmlClass(h), '')
    assert.ok(await h.run('return document.querySelector(\'header button[aria-label="Passer en mode clair"]\') !== null'))
    assert.equal(await h.run('return localStorage.getItem("theme")'), '"dark"')

    await click(h, 'header button[aria-label="Paramètres"]')
    assert.equal(await h.run('return document.querySelector("[role=dialog] input").value'), API_KEY)
    // Not from a file: none holds the key, and the settings store has no clear entry to read.
    assert.deepEqual(await filesHolding(h.root, API_KEY), [])
  })
})

describe('on a machine without FFmpeg, the gate installs it', { skip }, () => {
  let h
  let archive
  // Where the archive's executable is unpacked: the per-user folder of the program.
  const installed = () => join(h.env.XDG_CONFIG_HOME, 'Corvellan', 'bin', 'ffmpeg')

  before(async () => {
    const folder = join(scratch, 'archive')
    await mkdir(folder)
    const realFfmpeg = (await run('sh', ['-c', 'command -v ffmpeg'])).stdout.trim()
    archive = await ArchiveServer.start(folder, realFfmpeg)
    // A search path without FFmpeg: only the session's own programs, which the harness starts by
    // their names.
    const bin = join(scratch, 'bin-without-ffmpeg')
    await mkdir(bin)
    for (const name of ['WebKitWebDriver', 'dbus-daemon', 'dbus-send', 'gnome-keyring-daemon']) {
      const found = (await run('sh', ['-c', `command -v ${name}`])).stdout.trim()
      await symlink(found, join(bin, name))
    }
    h = await Harness.start({
      keyringPassword: KEYRING_PASSWORD,
      extraEnv: hooks({
        PATH: bin,
        CORVELLAN_TEST_FFMPEG_DOWNLOAD_URL: archive.url,
        CORVELLAN_TEST_FFMPEG_ARCHIVE_DIGEST: archive.digest,
      }),
    })
  })

  after(async () => {
    await h?.stop()
    await archive?.stop()
  })

  test('the installing variant shows while the archive comes, then the main layout', STEP, async () => {
    await archive.arrived
    await waitForText(h, 'Installation...')
    const text = await pageText(h)
    assert.ok(text.includes('Téléchargement en cours (~80 Mo)'))
    assert.equal(await h.run('return document.querySelector(".progress-bar .progress-bar-fill") !== null'), true)
    archive.release()

    await waitForText(h, 'Sélectionnez une vidéo à traduire', 120_000)
    await waitForGone(h, 'Installation...')
    assert.equal(archive.downloads, 1)
    // The archive's executable is unpacked into the per-user folder, ready to run.
    assert.match((await run(installed(), ['-version'])).stdout, /^ffmpeg version/)
    assert.equal(await h.run('return client.invoke("check_ffmpeg")'), true)
  })

  test('the settings dialog removes FFmpeg once the desktop\'s box is confirmed, and the gate installs it again', STEP, async () => {
    const keyboard = new Keyboard(h)
    const [mainWindow] = await keyboard.windows('Corvellan')
    await click(h, 'header button[aria-label="Paramètres"]')
    // The page's confirm() is the desktop's own box, answered at the keyboard: first Cancel, which
    // changes nothing, then OK.
    for (const [key, removes] of [['alt+c', false], ['alt+o', true]]) {
      await click(h, '[role=dialog] button[title="Désinstaller FFmpeg"]')
      const closed = async () => ((await keyboard.windows('Corvellan')).length === 1 ? true : undefined)
      await keyboard.answer('Corvellan', [mainWindow], [key], closed, 'the box closed')
      if (!removes) {
        assert.ok((await pageText(h)).includes('Moteur FFmpeg'))
        await access(installed())
      }
    }
    await waitForText(h, 'FFmpeg requis')
    const gate = await pageText(h)
    assert.ok(gate.includes('Nécessaire pour le traitement vidéo'), gate)
    assert.ok(!gate.includes('Installation...'), gate)
    // The toast "FFmpeg désinstallé" belongs to the main layout, which the gate has replaced.
    assert.equal(await h.run('return document.querySelector("[role=status]")'), null)
    await assert.rejects(access(installed()), { code: 'ENOENT' })
    assert.equal(await h.run('return client.invoke("check_ffmpeg")'), false)

    // Nothing is on the search path: the gate's button downloads the archive again.
    await clickButton(h, 'Réessayer')
    await waitForText(h, 'Sélectionnez une vidéo à traduire', 120_000)
    assert.equal(archive.downloads, 2)
    assert.match((await run(installed(), ['-version'])).stdout, /^ffmpeg version/)
  })
})
