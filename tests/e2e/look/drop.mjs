// Drops files onto the program's window from the drag source, with the pointer moved by xdotool, as
// a user dragging them from a file manager would.
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { Child, Lines, WAIT_MS } from '../harness.mjs'

const run = promisify(execFile)

// `whileOver` runs while the files are over the window, before they are let go.
export async function dropFiles(h, paths, whileOver = async () => {}) {
  const pointer = (...args) => run('xdotool', args, { env: h.env })
  // The drag source lets go with a drop only once the window has accepted the files' position;
  // let go before that answer and the drag ends as a leave. The page hears of each position the
  // window has accepted, after the answer went out.
  await h.run(`window.__dropPositions = 0
    const stops = await Promise.all(['corvellan://drag-enter', 'corvellan://drag-over'].map((event) => client.listen(event, () => window.__dropPositions++)))
    window.__stopDropListener = () => stops.forEach((stop) => stop())`)
  const source = new Child(process.env.CORVELLAN_DRAG_SOURCE, paths, { env: h.env, keepStdout: true })
  try {
    const lines = new Lines(source.process.stdout)
    await lines.next('ready')
    const rect = await h.session.manage().window().getRect()
    const x = Math.round(rect.x + rect.width / 2)
    const y = Math.round(rect.y + rect.height / 2)
    const begun = lines.next('begin')
    await pointer('mousemove', '60', '60', 'mousedown', '1')
    await pointer('mousemove', '70', '70', 'mousemove', '90', '90')
    await begun
    await pointer('mousemove', String(x), String(y))
    await pointer('mousemove', String(x + 5), String(y + 5))
    await h.session.wait(async () => h.run('return window.__dropPositions > 0'), WAIT_MS, 'the window accepting the drag')
    await whileOver()
    const ended = lines.next('end')
    await pointer('mouseup', '1')
    await ended
  } finally {
    await source.stop()
    await h.run('window.__stopDropListener?.()')
  }
}
