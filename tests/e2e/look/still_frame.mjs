// A screenshot of the window once it holds still. A WebDriver screenshot shows the frame the engine
// presented last, which may come from before the page's last change; and between two frames the
// page may still move on its own (a transition, the spinner, the overlay scrollbar fading out). So
// the page is first stopped: every transition and one-off animation is finished, every looping one
// paused at its start, the scrollbar and the text caret hidden by a stylesheet of the test's own;
// a mark of a new colour is painted into the top-left pixel; and shots are taken until two in a row
// carry that mark and are identical. The page moves on as before afterwards.
import { WAIT_MS } from '../harness.mjs'
import { decodePng } from './png.mjs'

const STILL_STYLE = 'corvellan-e2e-still'
const FRAME_MARK = 'corvellan-e2e-frame-mark'

// Stops the page as described above and resolves with the mark's colour [r, g, b].
const stopPage = (h) =>
  h.run(
    `let style = document.getElementById(args[0])
     if (!style) {
       style = document.createElement('style')
       style.id = args[0]
       // Hidden, the overlay scrollbar takes no room: the layout stays as it is.
       style.textContent = 'html, body { overflow: hidden !important } *, *::before, *::after { caret-color: transparent !important }'
       document.head.append(style)
     }
     window.__stillPaused = window.__stillPaused ?? []
     for (const animation of document.getAnimations()) {
       if (animation.effect?.getComputedTiming().iterations === Infinity) {
         if (animation.playState === 'running') window.__stillPaused.push(animation)
         animation.pause()
         animation.currentTime = 0
       } else {
         animation.finish()
       }
     }
     let mark = document.getElementById(args[1])
     if (!mark) {
       mark = document.createElement('div')
       mark.id = args[1]
       mark.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; z-index: 2147483647; pointer-events: none'
       document.documentElement.append(mark)
     }
     window.__stillMarks = ((window.__stillMarks ?? 0) + 1) % 256
     const colour = [1, window.__stillMarks, 254]
     mark.style.background = 'rgb(' + colour.join(',') + ')'
     return colour`,
    STILL_STYLE,
    FRAME_MARK,
  )

// The page as it was: its stylesheets alone, the looping animations running again.
const restartPage = (h) =>
  h.run(
    `document.getElementById(args[0])?.remove()
     document.getElementById(args[1])?.remove()
     for (const animation of window.__stillPaused ?? []) animation.play()
     window.__stillPaused = []`,
    STILL_STYLE,
    FRAME_MARK,
  )

const marked = (image, [r, g, b]) => image.pixels[0] === r && image.pixels[1] === g && image.pixels[2] === b

// Resolves with { bytes, image } (the PNG file and its decoded pixels) of the still window, the
// mark painted over its top-left pixel.
export async function stillFrame(h) {
  const mark = await stopPage(h)
  try {
    const deadline = Date.now() + WAIT_MS
    let last
    for (;;) {
      const shot = await h.session.takeScreenshot()
      const image = decodePng(Buffer.from(shot, 'base64'))
      if (marked(image, mark)) {
        if (last?.shot === shot) return { bytes: Buffer.from(shot, 'base64'), image }
        last = { shot, image }
      }
      if (Date.now() > deadline)
        throw new Error(last ? 'the window never held still for a screenshot' : 'no screenshot showed the page after its last change')
    }
  } finally {
    await restartPage(h)
  }
}
