// Answers the program's GTK file choosers with xdotool, as a user at the keyboard would: the
// chooser is the window that shows up after the click, its location (or name) field gets the path,
// and Return accepts it.
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'

const run = promisify(execFile)
const xdotool = async (h, ...args) => (await run('xdotool', args, { env: h.env })).stdout

async function visibleWindows(h) {
  try {
    return new Set((await xdotool(h, 'search', '--onlyvisible', '--name', '.*')).split('\n').filter(Boolean))
  } catch {
    // xdotool ends with status 1 when nothing matches.
    return new Set()
  }
}

// Runs `open` (the click that opens a chooser), then waits for the chooser, types `path` into it and
// accepts it; resolves once the chooser has gone. `accepted` tells when the page has the answer.
export async function answerFileDialog(h, open, path, accepted, { save = false } = {}) {
  const before = await visibleWindows(h)
  await open()
  let chooser
  await h.session.wait(
    async () => {
      chooser = [...(await visibleWindows(h))].find((id) => !before.has(id))
      return chooser !== undefined
    },
    30_000,
    'a file chooser on screen',
  )
  await xdotool(h, 'windowfocus', '--sync', chooser)
  // The chooser's name field of a save dialog has the focus already; an open dialog shows its
  // location field on Ctrl+L a moment after the key, and keys typed before it has the focus go to
  // the file list's search instead: a busy machine may need a second go.
  for (let attempt = 0; ; attempt++) {
    if (!save) await xdotool(h, 'key', '--clearmodifiers', 'ctrl+l')
    await xdotool(h, 'key', '--clearmodifiers', 'ctrl+a')
    await xdotool(h, 'type', '--delay', '10', path)
    await xdotool(h, 'key', '--clearmodifiers', 'Return')
    try {
      await h.session.wait(accepted, 10_000)
      return
    } catch (error) {
      if (attempt >= 2) throw new Error(`the chooser did not take ${path}: ${error.message}`)
    }
  }
}
