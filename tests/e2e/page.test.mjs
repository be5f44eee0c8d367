// The real program and its real page: commands, the page grant, events, the security policy, the
// automation session and files dragged onto the window.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { mkdir, writeFile } from 'node:fs/promises'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { promisify } from 'node:util'
import { Child, Harness, Lines, PageError, WAIT_MS } from './harness.mjs'

let h

before(async () => {
  h = await Harness.start()
})

after(async () => {
  await h?.stop()
})

// The page's rejection text, or a failure when the call answered.
async function rejectionOf(promise) {
  try {
    const value = await promise
    assert.fail(`expected a rejection, got the answer ${JSON.stringify(value)}`)
  } catch (error) {
    if (error instanceof PageError) return error.text
    throw error
  }
}

const invoke = (cmd, args) => h.run('return await client.invoke(args[0], args[1])', cmd, args ?? {})

describe('commands and the page grant', () => {
  test('check_ffmpeg answers a boolean', async () => {
    assert.equal(typeof (await invoke('check_ffmpeg')), 'boolean')
  })

  const answered = [
    { name: 'validate_api_key answers false for a key of the wrong shape', cmd: 'validate_api_key', args: { apiKey: 'short' }, value: false },
    { name: 'a listener is granted and gets an id', cmd: 'plugin:event|listen', args: { event: 'e2e-unused', target: { kind: 'Any' }, handler: 999 }, type: 'number' },
  ]
  for (const c of answered) {
    test(c.name, async () => {
      const value = await invoke(c.cmd, c.args)
      if ('value' in c) assert.equal(value, c.value)
      else assert.equal(typeof value, c.type)
    })
  }

  const refused = [
    { name: 'a name that differs only in case is not found', cmd: 'Check_ffmpeg', error: 'Command Check_ffmpeg not found' },
    {
      name: 'a missing argument is refused before the command runs',
      cmd: 'validate_api_key',
      args: {},
      error: 'invalid args `apiKey` for command `validate_api_key`: command validate_api_key missing required key apiKey',
    },
    { name: 'ending the process is not granted', cmd: 'plugin:process|exit', args: { code: 0 }, error: 'Command plugin:process|exit not allowed by ACL' },
    {
      name: 'writing a file is not granted, even inside the allowed folders',
      cmd: 'plugin:fs|write_text_file',
      args: { path: '$APPDATA/x.txt', data: 'x' },
      error: 'Command plugin:fs|write_text_file not allowed by ACL',
    },
    { name: 'closing the window is not granted', cmd: 'plugin:window|close', error: 'Command plugin:window|close not allowed by ACL' },
    { name: 'a granted operation of a service this build lacks gets one honest error', cmd: 'plugin:menu|new', error: 'Service menu is not available' },
  ]
  for (const c of refused) {
    test(c.name, async () => {
      assert.equal(await rejectionOf(invoke(c.cmd, c.args)), c.error)
    })
  }

  test('the program keeps running after refused calls', async () => {
    await rejectionOf(invoke('plugin:process|exit', { code: 3 }))
    assert.equal(typeof (await invoke('check_ffmpeg')), 'boolean')
    assert.equal((await h.session.getAllWindowHandles()).length, 1)
  })
})

describe('events', () => {
  test('install_ffmpeg answers null and a listener hears ffmpeg-installed', async () => {
    // FFmpeg is on the search path, so the install finds it and downloads nothing.
    const result = await h.run(`
      let heard
      const event = new Promise((resolve) => { heard = resolve })
      const stop = await client.listen('ffmpeg-installed', heard)
      const answer = await client.invoke('install_ffmpeg')
      const received = await event
      stop()
      return { answer, received }
    `)
    assert.equal(result.answer, null)
    assert.equal(result.received.event, 'ffmpeg-installed')
    assert.equal(result.received.payload, null)
    assert.equal(typeof result.received.id, 'number')
  })

  test('a page event reaches every listener until it is unlistened', async () => {
    const heard = await h.run(`
      const heard = []
      let second
      const secondHeard = new Promise((resolve) => { second = resolve })
      const stopFirst = await client.listen('e2e-ping', (e) => heard.push(['first', e.payload]))
      await client.listen('e2e-ping', (e) => { heard.push(['second', e.payload]); if (e.payload.n === 2) second() })
      await client.emit('e2e-ping', { n: 1 })
      stopFirst()
      await client.emit('e2e-ping', { n: 2 })
      await secondHeard
      return heard
    `)
    assert.deepEqual(heard, [
      ['first', { n: 1 }],
      ['second', { n: 1 }],
      ['second', { n: 2 }],
    ])
  })
})

describe('the security policy', () => {
  test('refuses an inline script added at run time and a stylesheet from an outside address', async () => {
    // The policy blocks both before any request is made, so no outside host is contacted.
    const result = await h.run(`
      const violations = []
      const both = new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (e) => {
          violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI, disposition: e.disposition })
          if (violations.length === 2) resolve()
        })
      })
      const script = document.createElement('script')
      script.textContent = 'window.__e2eInlineRan = true'
      document.head.appendChild(script)
      const style = document.createElement('link')
      style.rel = 'stylesheet'
      style.href = 'https://fonts.example.invalid/style.css'
      document.head.appendChild(style)
      await both
      return { violations, ran: window.__e2eInlineRan === true }
    `)
    assert.equal(result.ran, false)
    assert.deepEqual(
      result.violations.sort((a, b) => a.directive.localeCompare(b.directive)),
      [
        { directive: 'script-src-elem', blocked: 'inline', disposition: 'enforce' },
        { directive: 'style-src-elem', blocked: 'https://fonts.example.invalid/style.css', disposition: 'enforce' },
      ],
    )
  })
})

describe('the automation session', () => {
  test('knows the program by name and version and drives the main window', async () => {
    const capabilities = await h.session.getCapabilities()
    assert.equal(capabilities.get('browserName'), 'Corvellan')
    assert.equal(capabilities.get('browserVersion'), '1.0.2')
    assert.equal(await h.session.getCurrentUrl(), 'corvellan://localhost/index.html')
  })
})

describe('files dragged onto the window', () => {
  const run = promisify(execFile)
  const pointer = (...args) => run('xdotool', args, { env: h.env })
  let source
  let lines
  let files

  before(async () => {
    const folder = join(h.root, 'dragged')
    await mkdir(folder)
    files = [join(folder, 'a film.mp4'), join(folder, 'Vidéo été.mkv')]
    for (const file of files) await writeFile(file, '')
    source = new Child(process.env.CORVELLAN_DRAG_SOURCE, files, { env: h.env, keepStdout: true })
    lines = new Lines(source.process.stdout)
    await lines.next('ready')
    await h.run(`
      window.__drags = []
      for (const name of [client.DRAG_ENTER, client.DRAG_DROP, client.DRAG_LEAVE])
        await client.listen(name, (e) => window.__drags.push({ event: e.event, payload: e.payload }))
    `)
  })

  after(async () => {
    await source?.stop()
  })

  const sourceSays = (word) => lines.next(word)
  const drags = () => h.run('return window.__drags')
  async function pageHas(count, event) {
    await h.session.wait(async () => (await drags()).filter((d) => d.event === event).length >= count, WAIT_MS, `${count} ${event}`)
  }

  async function dragInto(target) {
    const begun = sourceSays('begin')
    await pointer('mousemove', '60', '60', 'mousedown', '1')
    await pointer('mousemove', '70', '70', 'mousemove', '90', '90')
    await begun
    await pointer('mousemove', String(target.x), String(target.y))
    await pointer('mousemove', String(target.x + 5), String(target.y + 5))
  }

  test('give the page an enter and a drop with the paths, and the page stays', async () => {
    const rect = await h.session.manage().window().getRect()
    const target = { x: Math.round(rect.x + rect.width / 2), y: Math.round(rect.y + rect.height / 2) }
    const url = await h.session.getCurrentUrl()

    await dragInto(target)
    await pageHas(1, 'corvellan://drag-enter')
    const ended = sourceSays('end')
    await pointer('mouseup', '1')
    await pageHas(1, 'corvellan://drag-drop')
    await ended

    const [enter, drop] = await drags()
    assert.equal(enter.event, 'corvellan://drag-enter')
    assert.deepEqual(enter.payload.paths, files)
    assert.equal(drop.event, 'corvellan://drag-drop')
    assert.deepEqual(drop.payload.paths, files)
    const inside = (p) => p.x >= 0 && p.y >= 0 && p.x <= rect.width && p.y <= rect.height
    assert.ok(inside(enter.payload.position) && inside(drop.payload.position), JSON.stringify([enter, drop]))
    // WebKit's own handling would have replaced the page with the dropped file.
    assert.equal(await h.session.getCurrentUrl(), url)
    assert.equal(typeof (await invoke('check_ffmpeg')), 'boolean')
  })

  test('give the page an enter and a leave when the files are taken away again', async () => {
    const rect = await h.session.manage().window().getRect()
    const target = { x: Math.round(rect.x + rect.width / 2), y: Math.round(rect.y + rect.height / 2) }

    await dragInto(target)
    await pageHas(2, 'corvellan://drag-enter')
    await pointer('mousemove', '60', '60', 'mousemove', '61', '61')
    await pageHas(1, 'corvellan://drag-leave')
    const ended = sourceSays('end')
    await pointer('mouseup', '1')
    await ended

    // The drop of the first drag gave no leave: there is exactly one, this drag's.
    assert.deepEqual(
      (await drags()).map((d) => d.event),
      ['corvellan://drag-enter', 'corvellan://drag-drop', 'corvellan://drag-enter', 'corvellan://drag-leave'],
    )
    assert.equal((await drags())[3].payload, null)
  })
})
