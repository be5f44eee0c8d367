// What the end-to-end checks of the shell services share: waiting for a state, and a keyboard on
// the harness's X server for the native windows that WebDriver cannot reach.
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'

export const runTool = promisify(execFile)

// Polls `probe` until it answers something other than undefined.
export async function eventually(probe, what, timeoutMs = 60_000) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const value = await probe()
    if (value !== undefined) return value
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
}

export class Keyboard {
  constructor(h) {
    this.h = h
  }

  async xdotool(...args) {
    const { stdout } = await runTool('xdotool', args, { env: { ...process.env, DISPLAY: this.h.display } }).catch(
      (error) => ({ stdout: error.stdout ?? '' }),
    )
    return stdout.trim()
  }

  async windows(title) {
    const ids = await this.xdotool('search', '--onlyvisible', '--name', `^${title}$`)
    return ids ? ids.split('\n') : []
  }

  // Waits for a window titled `title` that is none of `known`, and gives it the keyboard.
  async focus(title, known = []) {
    const id = await eventually(async () => (await this.windows(title)).find((w) => !known.includes(w)), title)
    await this.xdotool('windowfocus', '--sync', id)
    // GTK takes keys only once it has seen the focus arrive.
    await new Promise((resolve) => setTimeout(resolve, 300))
    return id
  }

  keys(...names) {
    return this.xdotool('key', '--clearmodifiers', '--delay', '50', ...names)
  }

  // Types a path into the file chooser's location field and accepts it, until `answered` says the
  // call was answered: keys typed before the field has the focus go to the list's search instead.
  async pick(path, answered) {
    for (let attempt = 0; attempt < 3; attempt++) {
      await this.keys('ctrl+l')
      await new Promise((resolve) => setTimeout(resolve, 500))
      await this.keys('ctrl+a')
      await this.xdotool('type', '--delay', '20', path)
      await this.keys('Return')
      try {
        return await eventually(answered, 'the dialog to answer', 10_000)
      } catch {
        // Try again.
      }
    }
    throw new Error(`the dialog did not take ${path}`)
  }
}
