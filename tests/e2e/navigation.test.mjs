// The real program against a foreign page on 127.0.0.1: the window never leaves the program's own
// origin, no outside page is ever requested, and an answer never reaches a document other than the
// one that made the call.
import assert from 'node:assert/strict'
import { access, chmod, mkdir, mkdtemp, readdir, rm, writeFile } from 'node:fs/promises'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, afterEach, before, beforeEach, describe, test } from 'node:test'
import { Harness, WAIT_MS } from './harness.mjs'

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

// An FFmpeg that says it started, then waits for the test's word ("go") before it fails, so that a
// command's answer comes exactly when the test wants it.
async function writeFakeFfmpeg(dir) {
  await mkdir(dir, { recursive: true })
  const script = join(dir, 'ffmpeg')
  await writeFile(
    script,
    `#!/bin/sh
dir=$(dirname "$0")
touch "$dir/started"
while [ ! -e "$dir/go" ]; do sleep 0.05; done
touch "$dir/finished"
exit 1
`,
  )
  await chmod(script, 0o755)
}

async function waitFor(condition, what, timeoutMs = WAIT_MS) {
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
  await mkdir(join(fakeFfmpegDir, 'tmp'))
  h = await Harness.start({
    extraEnv: {
      PATH: `${fakeFfmpegDir}:${process.env.PATH}`,
      CORVELLAN_LOG: 'corvellan_lib=debug',
      // The run's temporary folder goes when the run has ended: the sign that its answer is sent.
      TMPDIR: join(fakeFfmpegDir, 'tmp'),
    },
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

// The program's decisions on `url` so far: the navigations it refused and the addresses it handed
// to the opener, one line of its output each.
const decisionsOn = (url) =>
  h.programOutput()
    .split('\n')
    .filter((line) => line.includes(`refused a navigation to ${url}`) || line.includes(`an address was not opened: cannot open ${url}`)).length

// What the page saw refused: the addresses its policy blocked (a frame's only by its origin), the
// links whose click the program's opener took, and what an attempt script itself saw refused.
const PAGE_REFUSALS = `if (!window.__e2eRefused) {
  const refused = (window.__e2eRefused = [])
  document.addEventListener('securitypolicyviolation', (e) => refused.push(e.blockedURI))
  // After the opener's own listener, which was there first.
  window.addEventListener('click', (e) => {
    const link = e.composedPath().find((node) => node.nodeName === 'A')
    if (link && e.defaultPrevented) refused.push(link.href)
  })
}`

// Runs `script` in the page, an attempt to reach `url`, and resolves once the attempt was decided:
// the program refused it or handed it to the opener, or the page refused it.
async function attempt(url, script) {
  const decided = decisionsOn(url)
  await h.session.executeScript(PAGE_REFUSALS)
  await script()
  const refusedInPage = async () =>
    (await h.session.executeScript('return window.__e2eRefused')).some((refused) => refused === url || url.startsWith(`${refused}/`))
  await waitFor(async () => decisionsOn(url) > decided || (await refusedInPage()), `the attempt to reach ${url} to be refused`)
}

// After an attempt to leave: the window is still the one window, on the app's page, and its page
// still reaches the command channel; the foreign server saw nothing.
async function assertStillOnTheAppsPage() {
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
    // The engine opens no window for a page on its own: window.open answers null at once.
    { name: 'window.open', script: (url) => `if (window.open(${JSON.stringify(url)}) === null) window.__e2eRefused.push(${JSON.stringify(url)})` },
    {
      name: 'an iframe',
      script: (url) => `
        const frame = document.createElement('iframe')
        frame.src = ${JSON.stringify(url)}
        document.body.appendChild(frame)`,
    },
  ]
  for (const { name, script } of attempts) {
    test(name, async () => {
      await attempt(foreignUrl('/page'), () => h.session.executeScript(script(foreignUrl('/page'))))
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
      await attempt(foreignUrl(`/link${target}`), () => h.session.findElement({ id }).click())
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
    for (const word of ['go', 'finished', 'started']) await rm(join(fakeFfmpegDir, word))
  })

  // Last: the reload takes the harness's client away, and it is given back only at the end.
  test('a call made just before a reload is never answered into the new document', async () => {
    const video = join(h.root, 'clip.mp4')
    const temporary = join(fakeFfmpegDir, 'tmp')
    const earlier = new Set(await readdir(temporary))
    await h.session.executeScript(callScript('e2e-before-reload', video) + '; location.reload()')
    await waitFor(
      async () =>
        (await h.session.executeScript(
          "return document.readyState === 'complete' && window.__corvellanClient === undefined",
        )) === true,
      'the new document',
    )
    await h.session.executeScript(recorder('e2e-before-reload'))
    await waitFor(() => exists(join(fakeFfmpegDir, 'started')), 'FFmpeg to start')
    const runFolders = (await readdir(temporary)).filter((name) => !earlier.has(name))
    assert.notDeepEqual(runFolders, [], 'the run made no temporary folder')
    // Only now does FFmpeg fail, and the call's answer go out: once the run has removed its
    // temporary folder it has ended, and its answer is on its way to the window. A call that the
    // new document makes after that is answered after it.
    await writeFile(join(fakeFfmpegDir, 'go'), '')
    await waitFor(async () => (await readdir(temporary)).every((name) => !runFolders.includes(name)), 'the run to end')
    await h.reattach()
    assert.equal(await h.run('return await client.invoke("check_ffmpeg")'), true)
    assert.deepEqual(await h.session.executeScript('return window.__e2eAnswers'), [])
    assert.equal(await h.session.getCurrentUrl(), APP_PAGE)
  })
})
