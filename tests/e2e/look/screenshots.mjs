// Screenshots of the real window, kept in the build folder: one PNG file per screen and theme, and
// an index (screenshots.txt) of the files written by the last run.
import { mkdir, writeFile } from 'node:fs/promises'
import { join } from 'node:path'
import { decodePng, differingShare } from './png.mjs'

// With software rendering a repaint of the glows and backdrop blurs after a theme switch lags the
// style change; the picture counts as painted when two shots in a row barely differ (the spinner,
// the floating badge and the pulses never stop moving, so "identical" would never come).
const STILL_SHARE = 0.01
const MOST_SHOTS = 40
// The engine gives no sign when that lagging repaint is done; it takes up to about 3 s.
const REPAINT_MS = 3500

export class ScreenshotShelf {
  constructor(folder) {
    this.folder = folder
    this.taken = new Map()
    this.repaintPending = true
  }

  // After a theme switch or a start of the page: the next shot waits for the lagging repaint.
  themeChanged() {
    this.repaintPending = true
  }

  // Waits until the page's transitions and one-off animations are over and the picture is still,
  // then keeps the shot as `<name>.png`.
  async take(h, name) {
    await h.run(`
      const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
      await Promise.all(ending.map((a) => a.finished.catch(() => {})))
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
    `)
    if (this.repaintPending) await new Promise((resolve) => setTimeout(resolve, REPAINT_MS))
    this.repaintPending = false
    let bytes = Buffer.from(await h.session.takeScreenshot(), 'base64')
    let image = decodePng(bytes)
    for (let shot = 1; shot < MOST_SHOTS; shot++) {
      const nextBytes = Buffer.from(await h.session.takeScreenshot(), 'base64')
      const next = decodePng(nextBytes)
      const still = differingShare(image, next) < STILL_SHARE
      bytes = nextBytes
      image = next
      if (still) break
    }
    await mkdir(this.folder, { recursive: true })
    await writeFile(join(this.folder, `${name}.png`), bytes)
    this.taken.set(name, image)
    await writeFile(join(this.folder, 'screenshots.txt'), [...this.taken.keys()].map((n) => `${n}.png\n`).join(''))
    return image
  }
}
