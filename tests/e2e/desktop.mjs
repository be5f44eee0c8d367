// What the end-to-end checks of the shell services share: waiting for a state, and a keyboard on
// the harness's X server for the native windows that WebDriver cannot reach.
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { WAIT_MS } from './harness.mjs'

export const runTool = promisify(execFile)

// How long a key press may take to show its effect before it counts as lost.
const PRESS_TAKEN_MS = 5_000

// Polls `probe` until it answers something other than undefined.
export async function eventually(probe, what, timeoutMs = WAIT_MS) {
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

  // Waits for a window titled `title` that is none of `known`, and gives it the keyboard. (To
  // press keys into it, `answer` is surer: it presses them again when they were lost.)
  async focus(title, known = []) {
    const id = await eventually(async () => (await this.windows(title)).find((w) => !known.includes(w)), title)
    await this.xdotool('windowfocus', '--sync', id)
    // GTK takes keys only once it has seen the focus arrive.
    await new Promise((resolve) => setTimeout(resolve, 300))
    this.focused = id
    return id
  }

  keys(...names) {
    return this.xdotool('key', '--clearmodifiers', '--delay', '50', ...names)
  }

  // Waits for a window titled `title` that is none of `known` (a box the page opened), gives it the
  // keyboard and presses `keys` (an array of key names) into it; resolves with what `done` answers
  // once it answers something other than undefined. GTK may not take keys yet from a window that
  // has only just been given the focus; such a press is lost, and the box stays: while it is still
  // there with nothing done, the keys are pressed again.
  async answer(title, known, keys, done, what = `the answer to "${title}"`) {
    const deadline = Date.now() + WAIT_MS
    const box = await eventually(async () => (await this.windows(title)).find((w) => !known.includes(w)), title)
    for (;;) {
      await this.xdotool('windowfocus', '--sync', box)
      await this.keys(...keys)
      const answered = await eventually(done, what, PRESS_TAKEN_MS).catch(() => undefined)
      if (answered !== undefined) return answered
      // The box took the keys and went: what they do is on its way.
      if (!(await this.windows(title)).includes(box)) return eventually(done, what, Math.max(deadline - Date.now(), PRESS_TAKEN_MS))
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: the box is still there after the keys ${keys.join(' ')}`)
    }
  }

  // Answers the file chooser last given the keyboard with `path`, then waits until `answered`
  // says the call was answered, and resolves with what it says.
  async pick(path, answered) {
    await answerChooser(this, this.focused, path)
    return eventually(answered, 'the dialog to answer', CHOOSER_TIMEOUT_MS)
  }
}

const CHOOSER_TIMEOUT_MS = WAIT_MS
const RETURN_TAKEN_MS = 5_000

// xdotool types a character that no key of the keymap carries ("é" on the X server's US keymap)
// by binding it to a spare key for that one keystroke and undoing the binding at once. The
// program looks the key up when it reads the event: on a busy machine that is after the undoing,
// and the character is lost ("Runion du lundi.mp4" for "Réunion du lundi.mp4"). Bound once for
// good, such a character is typed like any other. The bindings last as long as the X server.
const boundCharacters = new WeakMap()

async function bindCharacters(h, text) {
  const bound = boundCharacters.get(h) ?? new Set()
  boundCharacters.set(h, bound)
  const missing = [...new Set(text)].filter((c) => c.codePointAt(0) > 0x7e && !bound.has(c))
  if (missing.length === 0) return
  const env = { ...process.env, DISPLAY: h.display }
  const keymap = (await runTool('xmodmap', ['-pke'], { env })).stdout
  const spare = [...keymap.matchAll(/^keycode\s+(\d+)\s*=\s*$/gm)].map((m) => m[1])
  if (spare.length < missing.length) throw new Error(`no spare key left on the X server for ${missing.join('')}`)
  const bindings = missing.flatMap((c, i) => {
    const keysym = `U${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`
    return ['-e', `keycode ${spare[spare.length - 1 - i]} = ${keysym}`]
  })
  await runTool('xmodmap', bindings, { env })
  for (const c of missing) bound.add(c)
}

// Types `path` into the location (or name) field of the GTK file chooser `chooser` and accepts it;
// resolves once the chooser has gone.
export async function answerChooser(keyboard, chooser, path) {
  await bindCharacters(keyboard.h, path)
  const shown = async () => (await keyboard.xdotool('search', '--onlyvisible', '--name', '.*')).split('\n').includes(chooser)
  const gone = () =>
    eventually(async () => ((await shown()) ? undefined : true), 'the chooser to close', RETURN_TAKEN_MS).then(
      () => true,
      () => false,
    )
  // Every key goes to the chooser's window rather than to whichever window has the focus: a key
  // pressed as the chooser closes is then lost instead of landing in the program's window, where a
  // Return would open the picker again. (xdotool fails, and says nothing, once the window is gone.)
  const keys = (command, ...args) => keyboard.xdotool(command, '--window', chooser, ...args)
  // Ctrl+L shows the location field and gives it the keys; in a save dialog it selects the name
  // field, which has them already. While the chooser still reads the folder of the text just typed
  // it may take Return for itself and stay open: Return is pressed again until the chooser goes.
  for (let attempt = 0; attempt < 3; attempt++) {
    await keys('key', 'ctrl+l')
    await keys('key', 'ctrl+a')
    await keys('type', '--delay', '10', path)
    for (let press = 0; press < 3; press++) {
      await keys('key', 'Return')
      if (await gone()) return
    }
  }
  throw new Error(`the chooser stayed open with ${path} typed into it`)
}

// Runs `open` (the click that opens a chooser), waits for the chooser, which is the window that
// shows up then, and answers it with `path`; resolves once `accepted` says the page has the answer.
export async function answerFileDialog(h, open, path, accepted) {
  const keyboard = new Keyboard(h)
  const visible = async () => (await keyboard.xdotool('search', '--onlyvisible', '--name', '.*')).split('\n').filter(Boolean)
  const before = new Set(await visible())
  await open()
  const chooser = await eventually(async () => (await visible()).find((id) => !before.has(id)), 'a file chooser on screen', CHOOSER_TIMEOUT_MS)
  await keyboard.xdotool('windowfocus', '--sync', chooser)
  await answerChooser(keyboard, chooser, path)
  try {
    await eventually(async () => ((await accepted()) ? true : undefined), `the page taking ${path}`, CHOOSER_TIMEOUT_MS)
  } catch (error) {
    throw new Error(`the chooser closed but the page did not take ${path}: ${error.message}`)
  }
}
