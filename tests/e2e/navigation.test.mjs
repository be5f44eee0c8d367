// The real program against a foreign page on 127.0.0.1: the window never leaves the program's own
// origin, no outside page is ever requested, and an answer never reaches a document other than the
// one that made the call.
import assert from 'node:assert/strict'
import { access, chmod, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, afterEach, before, beforeEach, describe, test } from 'node:test'
import { Harness } from './harness.mjs'

const APP_PAGE = 'corvellan://localhost/index.html'

let h
let foreign
let requests = []
let fakeFfmpegDir

// A page that would use the command channel the moment it loaded.
const FOREIGN_PAGE = `<!doctype html><script>
  window.webkit.messageHandlers.corvellan.postMessage(JSON.stringify({ kind: 'call', page: 'foreign', id: 1, cmd: 'uninstall_ffmpeg', args: {} }))
</script>`

function startForeignServer() {
  return new Promise((resolve) => {
    const server = createServer((request, response) => {
      requests.push(`${request.method} ${request.url}`)
      response.writeHead(200, { 'Content-Type': 'text/html' })
      response.end(FOREIGN_PAGE)
    })
    server.listen(0, '127.0.0.1', () => resolve(server))
  })
}

// An FFmpeg that waits for the test's word ("go") before it fails, so that a command's answer
// comes exactly when the test wants it.
async function writeFakeFfmpeg(dir) {
  await mkdir(dir, { recursive: true })
  const script = join(dir, 'ffmpeg')
  await writeFile(
    script,
    `#!/bin/sh
dir=$(dirname "$0")
while [ ! -e "$dir/go" ]; do sleep 0.05; done
touch "$dir/finished"
exit 1
`,
  )
  await chmod(script, 0o755)
}

async function waitFor(condition, what, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    if (await condition()) return
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
}

const exists = (path) =>
  access(path).then(
    () => true,
    () => false,
  )

before(async () => {
  foreign = await startForeignServer()
  fakeFfmpegDir = await mkdtemp(join(tmpdir(), 'corvellan-e2e-ffmpeg-'))
  await writeFakeFfmpeg(fakeFfmpegDir)
  h = await Harness.start({
    extraEnv: { PATH: `${fakeFfmpegDir}:${process.env.PATH}`, CORVELLAN_LOG: 'corvellan_lib=debug' },
  })
})

after(async () => {
  await h?.stop()
  foreign?.close()
  if (fakeFfmpegDir) await rm(fakeFfmpegDir, { recursive: true, force: true })
})

beforeEach(() => {
  requests = []
})

// A window that did get away is brought back, so that one fault does not hide the next.
afterEach(async () => {
  const handles = await h.session.getAllWindowHandles()
  for (const handle of handles.slice(1)) {
    await h.session.switchTo().window(handle)
    await h.session.close()
  }
  await h.session.switchTo().window(handles[0])
  if ((await h.session.getCurrentUrl()) === APP_PAGE) return
  await h.session.get(APP_PAGE)
  await h.reattach()
})

const foreignUrl = (path) => `http://127.0.0.1:${foreign.address().port}${path}`

// After an attempt to leave: the window is still the one window, on the app's page, and its page
// still reaches the command channel; the foreign server saw nothing.
async function assertStillOnTheAppsPage() {
  // Long enough for a navigation or a new window to have started.
  await new Promise((resolve) => setTimeout(resolve, 1000))
  assert.equal(await h.session.getCurrentUrl(), APP_PAGE)
  assert.equal((await h.session.getAllWindowHandles()).length, 1)
  assert.equal(typeof (await h.run('return await client.invoke("check_ffmpeg")')), 'boolean')
  assert.deepEqual(requests, [])
}

describe('the window stays on its own origin', () => {
  const attempts = [
    { name: 'setting location.href', script: (url) => `location.href = ${JSON.stringify(url)}` },
    {
      name: 'submitting a form',
      script: (url) => `
        const form = document.createElement('form')
        form.method = 'post'
        form.action = ${JSON.stringify(url)}
        document.body.appendChild(form)
        form.submit()`,
    },
    { name: 'window.open', script: (url) => `window.open(${JSON.stringify(url)})` },
    {
      name: 'an iframe',
      script: (url) => `
        const frame = document.createElement('iframe')
        frame.src = ${JSON.stringify(url)}
        document.body.appendChild(frame)`,
    },
  ]
  for (const attempt of attempts) {
    test(attempt.name, async () => {
      await h.session.executeScript(attempt.script(foreignUrl('/page')))
      await assertStillOnTheAppsPage()
    })
  }

  for (const target of ['_blank', '_self']) {
    test(`a clicked link with target ${target}`, async () => {
      const id = `e2e-link${target}`
      await h.session.executeScript(`
        const link = document.createElement('a')
        link.id = ${JSON.stringify(id)}
        link.href = ${JSON.stringify(foreignUrl(`/link${target}`))}
        link.target = ${JSON.stringify(target)}
        link.textContent = 'outside'
        link.style.cssText = 'position:fixed;top:0;left:0;z-index:99999;padding:20px;background:#fff'
        document.body.appendChild(link)`)
      await h.session.findElement({ id }).click()
      await assertStillOnTheAppsPage()
      await h.session.executeScript(`document.getElementById(${JSON.stringify(id)}).remove()`)
    })
  }

  test('a link the user clicked in the window is handed to the opener, not loaded', async () => {
    // This session has no default handler for http, so the opener's attempt is what shows.
    const line = `an address was not opened: cannot open ${foreignUrl('/link_self')}`
    assert.ok(h.programOutput().includes(line), h.programOutput())
  })
})

describe('asset answers', () => {
  test('carry their content type, and the page its policy', async () => {
    const headers = await h.run(`
      const script = document.querySelector('script[type=module]')
      const page = await fetch(location.href)
      const code = await fetch(script.src)
      return {
        page: page.headers.get('content-type'),
        policy: page.headers.get('content-security-policy'),
        code: code.headers.get('content-type'),
      }`)
    assert.equal(headers.page, 'text/html')
    assert.equal(headers.code, 'text/javascript')
    assert.match(headers.policy, /^default-src 'self';/)
  })
})

describe('answers and documents', () => {
  // Posted the way the page's client posts, under a token of the test's own.
  const callScript = (token, videoPath) =>
    `window.webkit.messageHandlers.corvellan.postMessage(JSON.stringify({ kind: 'call', page: ${JSON.stringify(token)}, id: 1, cmd: 'process_video',
       args: { videoPath: ${JSON.stringify(videoPath)}, apiKey: 'gsk_e2e', generateSrt: true, generateVtt: false, enableBurnIn: false } }))`
  const recorder = (token) =>
    `window.__e2eAnswers = []
     window.addEventListener('corvellan:ipc', (event) => {
       const envelope = JSON.parse(event.detail)
       if (envelope.page === ${JSON.stringify(token)}) window.__e2eAnswers.push(envelope)
     })`

  test('an answer reaches the document that called', async () => {
    const video = join(h.root, 'clip.mp4')
    await writeFile(video, 'not really a video')
    assert.equal(await h.run('return await client.invoke("check_ffmpeg")'), true)
    await h.session.executeScript(recorder('e2e-same') + ';' + callScript('e2e-same', video))
    await writeFile(join(fakeFfmpegDir, 'go'), '')
    await waitFor(async () => (await h.session.executeScript('return window.__e2eAnswers.length')) > 0, 'the answer')
    const [answer] = await h.session.executeScript('return window.__e2eAnswers')
    assert.equal(answer.ok, false)
    assert.match(answer.error, /^Audio extraction failed: /)
    await rm(join(fakeFfmpegDir, 'go'))
    await rm(join(fakeFfmpegDir, 'finished'))
  })

  // Last: the reload takes the harness's client away.
  test('a call made just before a reload is never answered into the new document', async () => {
    const video = join(h.root, 'clip.mp4')
    await h.session.executeScript(callScript('e2e-before-reload', video) + '; location.reload()')
    await waitFor(
      async () =>
        (await h.session.executeScript(
          "return document.readyState === 'complete' && window.__corvellanClient === undefined",
        )) === true,
      'the new document',
    )
    await h.session.executeScript(recorder('e2e-before-reload'))
    // Only now does FFmpeg fail, and the call's answer go out.
    await writeFile(join(fakeFfmpegDir, 'go'), '')
    await waitFor(() => exists(join(fakeFfmpegDir, 'finished')), 'FFmpeg to end')
    await new Promise((resolve) => setTimeout(resolve, 1500))
    assert.deepEqual(await h.session.executeScript('return window.__e2eAnswers'), [])
    assert.equal(await h.session.getCurrentUrl(), APP_PAGE)
  })
})
