// The page's look in the real window: for every screen and both themes, the computed styles of its
// key elements (look/style_rows.mjs), the hover and switch states, a screenshot kept in the build
// folder, and no request for an outside host while the page loads.
import assert from 'node:assert/strict'
import { chmod, mkdir, mkdtemp, rm, symlink, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, beforeEach, describe, test } from 'node:test'
import { Origin } from 'selenium-webdriver'
import { Keyboard } from './desktop.mjs'
import { Harness, WAIT_MS } from './harness.mjs'
import { mismatches, readStyles } from './look/computed_style.mjs'
import { dropFiles } from './look/drop.mjs'
import { HoldingProxy } from './look/holding_proxy.mjs'
import { holdTimeouts, releaseTimeouts, TOAST_SHOWN_MS } from './look/page_clock.mjs'
import { dropStandIn, keyStorageHolding, mountWithStandIns, setStandIn } from './look/page_stand_ins.mjs'
import { channelDifference, distinctColours, differingShare } from './look/png.mjs'
import { ScreenshotShelf } from './look/screenshots.mjs'
import { stillFrame } from './look/still_frame.mjs'
import * as look from './look/style_rows.mjs'
import { THEMES } from './look/themes.mjs'

const shelf = new ScreenshotShelf(process.env.CORVELLAN_SCREENSHOT_DIR ?? join(tmpdir(), 'corvellan-screenshots'))
const OWN_ORIGIN = 'corvellan://localhost'
const UPDATE_CHECK_FAILED = 'Erreur lors de la vérification des mises à jour'

let proxy
let scratch

before(async () => {
  proxy = await HoldingProxy.start()
  scratch = await mkdtemp(join(tmpdir(), 'corvellan-look-'))
})

after(async () => {
  await proxy?.stop()
  if (scratch) await rm(scratch, { recursive: true, force: true })
})

// Every outside request of the program goes to the holding proxy, so none can leave the machine
// and a download stays in flight until the test lets it fail.
const proxied = () => ({ https_proxy: proxy.url, http_proxy: proxy.url, no_proxy: '127.0.0.1,localhost' })

async function assertLooks(h, rows, theme) {
  const wrong = await mismatches(h, rows, THEMES[theme])
  assert.deepEqual(wrong, [], `${theme} theme:\n${wrong.join('\n')}`)
}

const waitForText = (h, text) =>
  h.session.wait(async () => h.run('return document.body.innerText.includes(args[0])', text), WAIT_MS, `"${text}" on screen`)

const waitForElement = (h, selector) =>
  h.session.wait(async () => h.run('return document.querySelector(args[0]) !== null', selector), WAIT_MS, `${selector} on screen`)

const waitForNone = (h, selector) =>
  h.session.wait(async () => h.run('return document.querySelector(args[0]) === null', selector), WAIT_MS, `${selector} gone`)

// Waits until the element's transitions and one-off animations (its descendants' and
// pseudo-elements' included) are over.
const settled = (h, selector) =>
  h.run(
    `const element = document.querySelector(args[0])
     await Promise.all(element.getAnimations({ subtree: true }).filter((a) => a.effect?.getComputedTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {})))`,
    selector,
  )

const stillScreenshot = async (h) => (await stillFrame(h)).image

// Clicks the button whose visible text is `text`.
async function clickButton(h, text) {
  await (await h.session.findElement({ xpath: buttonWithText(text) })).click()
}

const buttonWithText = (text) => `//button[normalize-space(.)=${JSON.stringify(text)}]`

const click = async (h, css) => (await h.session.findElement({ css })).click()

async function hover(h, selector) {
  const element = await h.session.findElement({ css: selector })
  await h.session.actions().move({ origin: element }).perform()
  await h.session.wait(async () => h.run('return document.querySelector(args[0]).matches(":hover")', selector), WAIT_MS, `${selector} hovered`)
  await settled(h, selector)
}

// Rests the pointer on the page's background, once no control is hovered any more.
async function pointerAway(h) {
  // Two moves: a move to where the pointer already is sends the page nothing.
  await h.session.actions().move({ origin: Origin.VIEWPORT, x: 3, y: 301 }).move({ origin: Origin.VIEWPORT, x: 2, y: 300 }).perform()
  await waitForNone(h, 'button:hover, label:hover, .drop-zone:hover')
}

const htmlClass = (h) => h.run('return document.documentElement.className')

// The main layout's theme, through the header's button as a user would switch it.
async function useTheme(h, theme) {
  if ((await htmlClass(h)) !== (theme === 'light' ? 'light' : '')) {
    await (await h.session.findElement({ css: 'header button[aria-label^="Passer en mode"]' })).click()
    await h.session.wait(async () => (await htmlClass(h)) === (theme === 'light' ? 'light' : ''), WAIT_MS, `the ${theme} theme`)
    await pointerAway(h)
  }
  await settled(h, 'html')
}

// The gate has no theme button: the theme a user chose before, read at the page's start.
async function startPageInTheme(h, theme) {
  await h.session.executeScript(`localStorage.setItem('theme', ${JSON.stringify(JSON.stringify(theme))}); location.reload()`)
  await h.reattach()
  await settled(h, 'html')
}

// Each test of the main layout starts on it with nothing open, whatever the test before it left:
// no box of the desktop, no toast, no settings dialog, the page's clock its own, the pointer away.
async function backToTheMainLayout(h, mainWindow) {
  const keyboard = new Keyboard(h)
  for (const box of (await keyboard.windows('Corvellan')).filter((w) => w !== mainWindow)) await keyboard.xdotool('key', '--window', box, 'Escape')
  await releaseTimeouts(h)
  if (await h.run('return document.querySelector(".drop-zone, header") === null && document.body.innerText.includes("FFmpeg requis")')) {
    await clickButton(h, 'Réessayer')
    await waitForElement(h, 'header')
  }
  for (const closer of ['[role="status"] button[aria-label="Fermer"]', '[role="dialog"] button[aria-label="Fermer"]'])
    await h.run('document.querySelector(args[0])?.click()', closer)
  await waitForNone(h, '[role=dialog], [role=status]')
  await pointerAway(h)
}

describe('the main layout, its work section, the settings dialog and the toast', () => {
  let h
  let ffmpegFolder
  let video
  let mainWindow

  before(async () => {
    // An FFmpeg that holds the audio extraction until the test's word, then fails it: a run stays
    // on the progress panel, then ends on the error panel.
    ffmpegFolder = join(scratch, 'ffmpeg')
    await mkdir(ffmpegFolder)
    await writeFile(
      join(ffmpegFolder, 'ffmpeg'),
      '#!/bin/sh\nwhile [ ! -e "$(dirname "$0")/go" ]; do sleep 0.05; done\necho "no audio stream" >&2\nexit 1\n',
    )
    await chmod(join(ffmpegFolder, 'ffmpeg'), 0o755)
    video = join(scratch, 'Conférence annuelle de présentation des résultats 2025.mp4')
    await writeFile(video, 'not really a video')
    h = await Harness.start({ extraEnv: { PATH: `${ffmpegFolder}:${process.env.PATH}`, ...proxied() } })
    await waitForElement(h, '.drop-zone')
    mainWindow = (await new Keyboard(h).windows('Corvellan'))[0]
  })

  after(async () => {
    await h?.stop()
  })

  beforeEach(async () => {
    await backToTheMainLayout(h, mainWindow)
  })

  test('the page loads nothing from outside its own origin', async () => {
    // A second start of the page shell, in a frame of the same origin, with a listener for the
    // policy's violations in place before its first element is read.
    const violations = await h.run(`
      const shell = await (await fetch('/index.html')).text()
      const frame = document.createElement('iframe')
      frame.style.cssText = 'position:fixed;width:10px;height:10px;left:-20px'
      document.body.appendChild(frame)
      const doc = frame.contentDocument
      doc.open()
      const violations = []
      doc.addEventListener('securitypolicyviolation', (e) => violations.push(e.blockedURI))
      doc.write(shell)
      doc.close()
      await new Promise((resolve) => (doc.readyState === 'complete' ? resolve() : frame.contentWindow.addEventListener('load', resolve)))
      await doc.fonts.ready
      const fetched = frame.contentWindow.performance.getEntriesByType('resource').map((e) => e.name)
      frame.remove()
      return { violations, fetched }
    `)
    assert.deepEqual(violations.violations, [])
    assert.deepEqual(violations.fetched.filter((url) => !url.startsWith(`${OWN_ORIGIN}/`)), [])

    // The built assets name no outside address that the engine would fetch: no link, no import,
    // no font or image address; in the script only XML namespace names and the library's
    // documentation address of its error texts, which nothing loads.
    const assets = await h.run(`
      const shell = await (await fetch('/index.html')).text()
      const doc = new DOMParser().parseFromString(shell, 'text/html')
      const links = [...doc.querySelectorAll('[src], [href]')].map((e) => e.getAttribute('src') ?? e.getAttribute('href'))
      const styles = await Promise.all([...doc.querySelectorAll('link[rel=stylesheet]')].map(async (l) => (await fetch(l.getAttribute('href'))).text()))
      const scripts = await Promise.all([...doc.querySelectorAll('script[src]')].map(async (s) => (await fetch(s.getAttribute('src'))).text()))
      return { shell, links, styles, scripts }
    `)
    const outside = (text) => text.match(/(?:https?:)?\/\/[a-z0-9.-]+\.[a-z]{2,}[^\s"'`)]*/gi) ?? []
    assert.deepEqual(assets.links.filter((l) => !l.startsWith('/')), [])
    // The shell holds the first screen's markup, whose icon names the SVG namespace.
    const knownNonRequests = /^http:\/\/www\.w3\.org\/|^https:\/\/react\.dev\/errors\//
    assert.deepEqual(outside(assets.shell).filter((u) => !knownNonRequests.test(u)), [])
    for (const style of assets.styles) assert.deepEqual(outside(style), [])
    for (const script of assets.scripts) assert.deepEqual(outside(script).filter((u) => !knownNonRequests.test(u)), [])
    assert.deepEqual(proxy.requests, [])
  })

  test('the page font is the packaged Space Grotesk, in its four weights', async () => {
    const fonts = await h.run(`
      await document.fonts.ready
      const used = ['400', '500', '600', '700']
      await Promise.all(used.map((w) => document.fonts.load(w + ' 16px "Space Grotesk"', 'Aé')))
      return {
        loaded: [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Space Grotesk' && f.status === 'loaded').map((f) => f.weight),
        failed: [...document.fonts].filter((f) => f.status === 'error').map((f) => f.family + ' ' + f.weight),
        resolves: used.every((w) => document.fonts.check(w + ' 16px "Space Grotesk"', 'Aé')),
      }
    `)
    assert.deepEqual(fonts.failed, [])
    assert.deepEqual([...new Set(fonts.loaded)].sort(), ['400', '500', '600', '700'])
    assert.equal(fonts.resolves, true)
  })

  for (const theme of ['light', 'dark']) {
    test(`${theme}: the main layout with the drop zone, and its hover`, async () => {
      await useTheme(h, theme)
      assert.equal(await htmlClass(h), theme === 'light' ? 'light' : '')
      await assertLooks(h, [...look.PAGE, ...look.MAIN, ...look.DROP_ZONE], theme)
      await shelf.take(h, `main-drop-zone-${theme}`)

      await hover(h, '.drop-zone')
      await assertLooks(h, look.DROP_ZONE_HOVERED, theme)
      await pointerAway(h)
      await settled(h, '.drop-zone')

      // Scrolled, content passes under the header, which then blurs it.
      const scrolled = await h.run('document.body.scrollTop = 1000; document.scrollingElement.scrollTop = 1000; return document.body.scrollTop + document.scrollingElement.scrollTop')
      assert.ok(scrolled > 0, 'the main layout does not scroll in this window')
      await h.session.wait(async () => h.run('return document.querySelector("header").className.includes("backdrop-blur")'), WAIT_MS, 'the header blurred')
      await assertLooks(h, look.HEADER_SCROLLED, theme)
      await h.run('document.body.scrollTop = 0; document.scrollingElement.scrollTop = 0')
      await h.session.wait(async () => h.run('return !document.querySelector("header").className.includes("backdrop-blur")'), WAIT_MS, 'the header plain')
    })

    test(`${theme}: the glows paint what discs blurred by 140 px paint`, async () => {
      await useTheme(h, theme)
      // The glows alone, then the same discs as the engine blurs them, in their place.
      await h.run('document.querySelector("main > div:not([aria-hidden])").style.visibility = "hidden"')
      try {
        const painted = await stillScreenshot(h)
        await h.run(`document.querySelectorAll('main > div[aria-hidden="true"]').forEach((glow, i) => {
          glow.style.cssText = 'box-sizing: border-box; padding: 0; margin: 0; background: var(' + ['--accent', '--accent-strong'][i] + '); border-radius: 9999px; filter: blur(140px)'
        })`)
        const blurred = await stillScreenshot(h)
        const [x, y, width, height] = await h.run(`const r = document.querySelector('main').getBoundingClientRect()
          return [r.x, r.y, r.width, Math.min(r.bottom, innerHeight) - r.y].map(Math.round)`)
        const { largest, mean } = channelDifference(painted, blurred, { x, y, width, height })
        assert.ok(largest <= 4 && mean <= 0.5, `the glows differ from blurred discs by up to ${largest} levels, ${mean} on average`)
      } finally {
        await h.run(`document.querySelectorAll('main > div').forEach((element) => element.style.cssText = '')`)
      }
    })
  }

  test('a dropped video shows the file card without a key', async () => {
    await dropFiles(h, [video], () => waitForElement(h, '.drop-zone.active'))
    await waitForText(h, 'Prêt à traduire')
  })

  for (const theme of ['dark', 'light']) {
    test(`${theme}: the file card, its switches and the disabled start button`, async () => {
      await useTheme(h, theme)
      await assertLooks(h, [...look.PAGE, ...look.FILE_CARD], theme)
      await shelf.take(h, `file-card-${theme}`)

      // The switch slides on and back off.
      await click(h, 'label[data-option="srt"]')
      await settled(h, 'label[data-option="srt"]')
      await assertLooks(h, look.knob('srt', true), theme)
      await click(h, 'label[data-option="srt"]')
      await settled(h, 'label[data-option="srt"]')
      await assertLooks(h, look.knob('srt', false), theme)

      // Without a key the start button is disabled, keeps the primary look and does not react.
      const start = [{ selector: 'section button', text: 'Lancer la traduction' }]
      const props = ['transform', 'filter', 'box-shadow', 'background-image', 'opacity', 'color']
      const before = await readStyles(h, props.map((property) => ({ ...start[0], property })))
      const button = await h.session.findElement({ xpath: buttonWithText('Lancer la traduction') })
      assert.equal(await button.isEnabled(), false)
      await h.session.actions().move({ origin: button }).perform()
      await waitForElement(h, 'section button.btn-primary:hover')
      await settled(h, 'section > .glass-panel')
      assert.deepEqual(await readStyles(h, props.map((property) => ({ ...start[0], property }))), before)
      assert.deepEqual(before.slice(0, 2), ['none', 'none'])
      await pointerAway(h)
    })
  }

  for (const theme of ['light', 'dark']) {
    test(`${theme}: the settings dialog, and the toast above it`, async () => {
      await useTheme(h, theme)
      await (await h.session.findElement({ css: 'header button[aria-label="Paramètres"]' })).click()
      await waitForElement(h, '[role="dialog"][aria-modal="true"][aria-labelledby="settings-title"]')
      await assertLooks(h, [...look.PAGE, ...look.SETTINGS], theme)
      await shelf.take(h, `settings-${theme}`)

      // The manual update check fails in this build: the error toast. It would hide itself after
      // 4 s, which a slow screenshot may outlast: it stays until the test closes it.
      await holdTimeouts(h, TOAST_SHOWN_MS)
      await clickButton(h, 'Vérifier')
      await waitForText(h, UPDATE_CHECK_FAILED)
      await assertLooks(h, look.TOAST, theme)
      const onTop = await h.run(`
        const toast = document.querySelector('[role="status"]').getBoundingClientRect()
        return document.elementFromPoint(toast.x + toast.width / 2, toast.y + toast.height / 2).closest('[role="status"]') !== null`)
      assert.equal(onTop, true)
      await shelf.take(h, `toast-${theme}`)
      await (await h.session.findElement({ css: '[role="status"] button[aria-label="Fermer"]' })).click()
      await (await h.session.findElement({ css: '[role="dialog"] button[aria-label="Fermer"]' })).click()
      await waitForNone(h, '[role=dialog], [role=status]')
      await releaseTimeouts(h)
    })
  }

  test('with a saved key, a run shows the progress panel', async () => {
    await mountWithStandIns(h, keyStorageHolding('gsk_e2e_look'))
    await waitForText(h, 'Clé API configurée')
    await dropFiles(h, [video], () => waitForElement(h, '.drop-zone.active'))
    await waitForText(h, 'Prêt à traduire')
    await clickButton(h, 'Lancer la traduction')
    await waitForText(h, '10% effectué')
  })

  for (const theme of ['dark', 'light']) {
    test(`${theme}: the progress panel`, async () => {
      await useTheme(h, theme)
      await assertLooks(h, [...look.PAGE, ...look.PROGRESS], theme)
      const share = await h.run(`
        const track = document.querySelector('.progress-bar').getBoundingClientRect().width - 2
        return document.querySelector('.progress-bar-fill').getBoundingClientRect().width / track`)
      assert.ok(Math.abs(share - 0.1) < 0.01, `the fill covers ${share} of the track`)
      await shelf.take(h, `progress-${theme}`)
    })
  }

  test('a failed run shows the error panel', async () => {
    await writeFile(join(ffmpegFolder, 'go'), '')
    await waitForText(h, 'Erreur de traitement')
  })

  for (const theme of ['light', 'dark']) {
    test(`${theme}: the error panel`, async () => {
      await useTheme(h, theme)
      await assertLooks(h, [...look.PAGE, ...look.ERROR_PANEL], theme)
      await shelf.take(h, `error-panel-${theme}`)
    })
  }

  test('a run that the service completes shows the result panel', async () => {
    await clickButton(h, 'Réessayer')
    await waitForElement(h, '.drop-zone')
    await dropFiles(h, [video], () => waitForElement(h, '.drop-zone.active'))
    await waitForText(h, 'Prêt à traduire')
    await setStandIn(h, 'process_video', {
      srt_path: join(scratch, 'subtitles.fr.srt'),
      vtt_path: join(scratch, 'subtitles.fr.vtt'),
      video_path: join(scratch, 'video_subbed.mp4'),
      segments: [],
    })
    await clickButton(h, 'Lancer la traduction')
    await waitForText(h, 'Traduction terminée !')
    await dropStandIn(h, 'process_video')
  })

  for (const theme of ['dark', 'light']) {
    test(`${theme}: the result panel`, async () => {
      await useTheme(h, theme)
      await assertLooks(h, [...look.PAGE, ...look.RESULT], theme)
      await shelf.take(h, `result-${theme}`)
    })
  }

  for (const theme of ['light', 'dark']) {
    test(`${theme}: the FFmpeg gate after a removal`, async () => {
      await useTheme(h, theme)
      await (await h.session.findElement({ css: 'header button[aria-label="Paramètres"]' })).click()
      // The page's confirm() is the desktop's own box, answered at the keyboard.
      await h.session.findElement({ css: 'button[title="Désinstaller FFmpeg"]' }).then((button) => button.click())
      const gateShown = async () => ((await h.run('return document.body.innerText.includes("FFmpeg requis")')) ? true : undefined)
      await new Keyboard(h).answer('Corvellan', [mainWindow], ['alt+o'], gateShown, 'the gate after the removal')
      await assertLooks(h, [...look.PAGE, ...look.GATE, ...look.GATE_PLAIN], theme)
      await shelf.take(h, `gate-plain-${theme}`)
      // FFmpeg is still on the search path: the retry finds it again.
      await clickButton(h, 'Réessayer')
      await waitForElement(h, 'header')
      // The settings dialog closed when the gate came, and the main layout comes back without it.
      assert.equal(await h.run('return document.querySelector("[role=dialog]")'), null)
    })
  }
})

describe('the FFmpeg gate while installing and after a failed installation', () => {
  let h

  before(async () => {
    // A search path without FFmpeg: the page installs it, and the download waits at the proxy.
    const tools = join(scratch, 'tools')
    await mkdir(tools)
    for (const tool of ['WebKitWebDriver', 'dbus-daemon']) await symlink(`/usr/bin/${tool}`, join(tools, tool))
    proxy.hold()
    const seen = proxy.requests.length
    h = await Harness.start({ extraEnv: { PATH: tools, ...proxied() } })
    await proxy.requestsSeen(seen + 1, WAIT_MS)
  })

  after(async () => {
    await h?.stop()
  })

  for (const theme of ['light', 'dark']) {
    test(`${theme}: installing`, async () => {
      if ((await htmlClass(h)) !== (theme === 'light' ? 'light' : '')) await startPageInTheme(h, theme)
      else await settled(h, 'html')
      await waitForText(h, 'Installation...')
      await assertLooks(h, [...look.PAGE, ...look.GATE, ...look.GATE_INSTALLING], theme)
      await shelf.take(h, `gate-installing-${theme}`)
    })
  }

  for (const theme of ['dark', 'light']) {
    test(`${theme}: the installation failed`, async () => {
      if (!proxy.refusing) proxy.refuse()
      else await startPageInTheme(h, theme)
      await waitForText(h, 'Installation échouée: ')
      await assertLooks(h, [...look.PAGE, ...look.GATE, ...look.GATE_REFUSED], theme)
      await shelf.take(h, `gate-error-${theme}`)
    })
  }
})

describe('the screenshots', () => {
  const screens = ['gate-plain', 'gate-installing', 'gate-error', 'main-drop-zone', 'file-card', 'progress', 'error-panel', 'result', 'settings', 'toast']

  test('every screen was taken in both themes, none is blank, and the themes differ', () => {
    const missing = screens.flatMap((s) => [`${s}-dark`, `${s}-light`]).filter((name) => !shelf.taken.has(name))
    assert.deepEqual(missing, [])
    for (const screen of screens) {
      const dark = shelf.taken.get(`${screen}-dark`)
      const light = shelf.taken.get(`${screen}-light`)
      for (const image of [dark, light]) assert.ok(distinctColours(image) > 50, `${screen} looks blank`)
      const share = differingShare(dark, light)
      assert.ok(share > 0.5, `${screen}: only ${share} of the pixels differ between the themes`)
    }
  })
})
