// Screenshots of the real window, kept in the build folder: one PNG file per screen and theme, and
// an index (screenshots.txt) of the files written by the last run.
import { mkdir, writeFile } from 'node:fs/promises'
import { join } from 'node:path'
import { stillFrame } from './still_frame.mjs'

export class ScreenshotShelf {
  constructor(folder) {
    this.folder = folder
    this.taken = new Map()
  }

  // Kept for the suites that call it after a theme switch or a start of the page: a shot now waits
  // for a frame painted after the page's last change, whatever the change was.
  themeChanged() {}

  // Keeps a shot of the still window (look/still_frame.mjs) as `<name>.png`.
  async take(h, name) {
    const { bytes, image } = await stillFrame(h)
    await mkdir(this.folder, { recursive: true })
    await writeFile(join(this.folder, `${name}.png`), bytes)
    this.taken.set(name, image)
    await writeFile(join(this.folder, 'screenshots.txt'), [...this.taken.keys()].map((n) => `${n}.png\n`).join(''))
    return image
  }
}
