// The shell services through the real program and its page: native dialogs answered at the
// keyboard with xdotool, file copies inside the scope and refused outside it, the settings store
// across a restart of the program, the opener with a default handler of the test's own, and the
// process service's refused exit.
import assert from 'node:assert/strict'
import { randomBytes } from 'node:crypto'
import { chmod, mkdir, mkdtemp, readdir, readFile, readlink, realpath, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { eventually, Keyboard, runTool } from './desktop.mjs'
import { afterThisTest, Child, Harness, PageError, removeTree } from './harness.mjs'
const VIDEO_FILTER = { name: 'Video', extensions: ['mp4', 'mkv', 'avi', 'mov', 'webm'] }

// A home of the test's own that outlives one run of the program, with the user's folders set up
// as xdg-user-dirs writes them and a folder beside it that none of the six folders covers.
async function makeHome() {
  const base = await mkdtemp(join(tmpdir(), 'corvellan-services-'))
  const home = join(base, 'home')
  const outside = join(base, 'outside')
  for (const folder of ['Downloads', 'Documents', 'Desktop', 'Videos', '.config', '.local/share', '.cache'])
    await mkdir(join(home, folder), { recursive: true })
  await mkdir(outside)
  await writeFile(
    join(home, '.config/user-dirs.dirs'),
    ['DOWNLOAD', 'DOCUMENTS', 'DESKTOP', 'VIDEOS']
      .map((name, i) => `XDG_${name}_DIR="$HOME/${['Downloads', 'Documents', 'Desktop', 'Videos'][i]}"\n`)
      .join(''),
  )
  return {
    base,
    home,
    outside,
    downloads: join(home, 'Downloads'),
    dataFolder: join(home, '.local/share/com.corvellan.app'),
    env: {
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
    },
  }
}

// Starts a call in the page without waiting for it; `settled(name)` then gives its outcome once
// it has one.
// A home made before the suite's checks and removed after them.
function suiteHome() {
  const holder = {}
  before(async () => {
    Object.assign(holder, await makeHome())
  })
  after(async () => {
    if (holder.base) await removeTree(holder.base)
  })
  return holder
}

// Runs `body` against the program started on `home`; `prepare` runs once the harness is up. When
// `body` fails, the program runs on until its state has been recorded with the test's failure.
async function withProgram(home, body, { prepare } = {}) {
  const h = await Harness.start({ extraEnv: home.env })
  let helper
  const stop = async () => {
    await h.stop()
    await helper?.stop()
  }
  try {
    helper = await prepare?.(h)
    const value = await body(h)
    await stop()
    return value
  } catch (error) {
    afterThisTest(stop)
    throw error
  }
}

// The files under `folder` that hold `text` in UTF-8 or UTF-16.
async function filesHolding(folder, text) {
  const found = []
  for (const entry of await readdir(folder, { recursive: true, withFileTypes: true }).catch(() => [])) {
    if (!entry.isFile()) continue
    const path = join(entry.path ?? entry.parentPath, entry.name)
    const bytes = await readFile(path).catch(() => Buffer.alloc(0))
    if (bytes.includes(text) || bytes.includes(Buffer.from(text, 'utf16le'))) found.push(path)
  }
  return found
}

async function startCall(h, name, cmd, args) {
  await h.session.executeScript(
    `window.__calls = window.__calls || {}
     const name = arguments[0]
     window.__corvellanClient.invoke(arguments[1], arguments[2]).then(
       (value) => { window.__calls[name] = { value } },
       (error) => { window.__calls[name] = { error: String(error) } })`,
    name,
    cmd,
    args,
  )
}

async function settled(h, name) {
  const outcome = await h.session.executeScript('return (window.__calls || {})[arguments[0]] ?? null', name)
  return outcome ?? undefined
}

function invoke(h, cmd, args = {}) {
  return h.run('return await client.invoke(arguments[0], arguments[1])', cmd, args)
}

async function refusal(promise) {
  try {
    await promise
  } catch (error) {
    if (error instanceof PageError) return error.text
    throw error
  }
  assert.fail('expected the call to fail')
}

describe('dialogs and file copies', () => {
  let h
  let home
  let keyboard
  let mainWindow

  before(async () => {
    home = await makeHome()
    h = await Harness.start({ extraEnv: home.env })
    keyboard = new Keyboard(h)
    mainWindow = await eventually(async () => (await keyboard.windows('Corvellan'))[0], 'the main window')
  })
  after(async () => {
    await h?.stop()
    if (home) await removeTree(home.base)
  })

  test('open with the Video filter answers the typed path, which may then be copied; Escape answers null', async () => {
    const clip = join(home.outside, 'clip.MP4')
    await writeFile(clip, 'video bytes')
    const other = join(home.outside, 'other.mp4')
    await writeFile(other, 'never picked')

    await startCall(h, 'open', 'plugin:dialog|open', { options: { title: 'Choisir une vidéo', filters: [VIDEO_FILTER] } })
    await keyboard.focus('Choisir une vidéo')
    const picked = await keyboard.pick(clip, () => settled(h, 'open'))
    assert.deepEqual(picked, { value: clip })

    const copy = join(home.downloads, 'clip.mp4')
    assert.equal(await invoke(h, 'plugin:fs|copy_file', { fromPath: clip, toPath: copy }), null)
    assert.equal(await readFile(copy, 'utf8'), 'video bytes')
    const refused = await refusal(invoke(h, 'plugin:fs|copy_file', { fromPath: other, toPath: join(home.downloads, 'o.mp4') }))
    assert.ok(refused.includes(other), refused)

    await startCall(h, 'cancelled', 'plugin:dialog|open', { options: { title: 'Annuler', filters: [VIDEO_FILTER] } })
    assert.deepEqual(await keyboard.answer('Annuler', [], ['Escape'], () => settled(h, 'cancelled'), 'the cancelled open'), { value: null })
  })

  test('save admits the destination it answers', async () => {
    const job = join(home.downloads, 'job.fr.srt')
    await writeFile(job, '1\n00:00:00,000 --> 00:00:01,000\nBonjour\n')
    const destination = join(home.outside, 'sous-titres.fr.srt')
    await startCall(h, 'save', 'plugin:dialog|save', { options: { title: 'Enregistrer', defaultPath: 'sous-titres.fr.srt' } })
    await keyboard.focus('Enregistrer')
    assert.deepEqual(await keyboard.pick(destination, () => settled(h, 'save')), { value: destination })
    assert.equal(await invoke(h, 'plugin:fs|copy_file', { fromPath: job, toPath: destination }), null)
    assert.equal(await readFile(destination, 'utf8'), await readFile(job, 'utf8'))
  })

  test('confirm() resolves true for OK and false for Cancel; alert() returns at once', async () => {
    for (const [key, expected] of [
      ['alt+o', true],
      ['alt+c', false],
    ]) {
      await h.session.executeScript(
        'window.__confirmed = undefined; Promise.resolve(window.confirm("Supprimer FFmpeg ?")).then((v) => { window.__confirmed = v })',
      )
      const confirmed = async () => (await h.session.executeScript('return window.__confirmed')) ?? undefined
      assert.equal(await keyboard.answer('Corvellan', [mainWindow], [key], confirmed, 'confirm'), expected)
    }

    // The box stays up while the page goes on.
    assert.equal(await h.session.executeScript('window.alert("Terminé"); return "went on"'), 'went on')
    const closed = async () => ((await keyboard.windows('Corvellan')).length === 1 ? true : undefined)
    await keyboard.answer('Corvellan', [mainWindow], ['Return'], closed, 'the box to close')
  })

  test('copies into $DOWNLOAD and over a file, and a failed copy leaves nothing behind', async () => {
    const jobFolder = join(home.dataFolder, 'job')
    await mkdir(jobFolder, { recursive: true })
    const source = join(jobFolder, 'video.fr.vtt')
    await writeFile(source, 'WEBVTT\n\nnew')
    const destination = join(home.downloads, 'video.fr.vtt')
    await writeFile(destination, 'old')

    assert.equal(await invoke(h, 'plugin:fs|copy_file', { fromPath: source, toPath: destination }), null)
    assert.equal(await readFile(destination, 'utf8'), 'WEBVTT\n\nnew')

    await writeFile(destination, 'kept')
    const vanished = join(jobFolder, 'gone.vtt')
    await refusal(invoke(h, 'plugin:fs|copy_file', { fromPath: vanished, toPath: destination }))
    assert.equal(await readFile(destination, 'utf8'), 'kept')

    // A destination that cannot be replaced: the copy is written beside it and the rename fails.
    const occupied = join(home.downloads, 'occupied')
    await mkdir(occupied)
    await writeFile(join(occupied, 'inside'), 'kept')
    await refusal(invoke(h, 'plugin:fs|copy_file', { fromPath: source, toPath: occupied }))
    assert.deepEqual(await readdir(occupied), ['inside'])

    // A folder without write permission binds only a user other than root.
    if (process.getuid() !== 0) {
      const locked = join(home.downloads, 'locked')
      await mkdir(locked)
      await writeFile(join(locked, 'video.fr.vtt'), 'kept')
      await chmod(locked, 0o500)
      try {
        await refusal(invoke(h, 'plugin:fs|copy_file', { fromPath: source, toPath: join(locked, 'video.fr.vtt') }))
        assert.equal(await readFile(join(locked, 'video.fr.vtt'), 'utf8'), 'kept')
        assert.deepEqual(await readdir(locked), ['video.fr.vtt'])
      } finally {
        await chmod(locked, 0o700)
      }
      await rm(locked, { recursive: true })
    }
    assert.deepEqual((await readdir(home.downloads)).sort(), ['clip.mp4', 'job.fr.srt', 'occupied', 'video.fr.vtt'])
  })

  test('process exit is refused and the program keeps running', async () => {
    const refused = await refusal(invoke(h, 'plugin:process|exit', { code: 0 }))
    assert.equal(refused, 'Command plugin:process|exit not allowed by ACL')
    assert.equal(await h.session.executeScript('return document.readyState'), 'complete')
  })
})

describe('the settings store across a restart of the program', () => {
  const home = suiteHome()

  test('what was saved is there after a restart; a hand-written key is removed', async () => {
    await mkdir(home.dataFolder, { recursive: true })
    await writeFile(join(home.dataFolder, 'settings.json'), '{"api_key":"gsk_handwritten","theme":"dark"}')
    await withProgram(home, async (h) => {
      const rid = await invoke(h, 'plugin:store|load', { path: 'settings.json' })
      assert.deepEqual(await invoke(h, 'plugin:store|get', { rid, key: 'api_key' }), ['gsk_handwritten', true])
      assert.equal(await invoke(h, 'plugin:store|delete', { rid, key: 'api_key' }), true)
      await invoke(h, 'plugin:store|set', { rid, key: 'language', value: 'fr' })
      await invoke(h, 'plugin:store|save', { rid })
    })
    await withProgram(home, async (h) => {
      const rid = await invoke(h, 'plugin:store|load', { path: 'settings.json' })
      assert.deepEqual(await invoke(h, 'plugin:store|get', { rid, key: 'language' }), ['fr', true])
      assert.deepEqual(await invoke(h, 'plugin:store|get', { rid, key: 'api_key' }), [null, false])
    })
    assert.ok(!(await readFile(join(home.dataFolder, 'settings.json'), 'utf8')).includes('gsk_handwritten'))
  })

  test('a malformed settings.json is refused and left byte for byte', async () => {
    const malformed = '{"theme": "dark",,}\n'
    await writeFile(join(home.dataFolder, 'settings.json'), malformed)
    await withProgram(home, async (h) => {
      const refused = await refusal(invoke(h, 'plugin:store|load', { path: 'settings.json' }))
      assert.ok(refused.startsWith('cannot load the store '), refused)
      await refusal(invoke(h, 'plugin:store|load', { path: '../escape.json' }))
    })
    assert.equal(await readFile(join(home.dataFolder, 'settings.json'), 'utf8'), malformed)
  })
})

describe('links open with the default handler', () => {
  let h
  let home
  let record

  before(async () => {
    home = await makeHome()
    record = join(home.base, 'record')
    const recorder = join(home.base, 'recorder.sh')
    await writeFile(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`)
    await chmod(recorder, 0o700)
    const applications = join(home.home, '.local/share/applications')
    await mkdir(applications, { recursive: true })
    await writeFile(
      join(applications, 'corvellan-test-recorder.desktop'),
      `[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=${recorder} %u\n` +
        'MimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n',
    )
    await writeFile(
      join(home.home, '.config/mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/https=corvellan-test-recorder.desktop\n' +
        'x-scheme-handler/mailto=corvellan-test-recorder.desktop\n',
    )
    h = await Harness.start({ extraEnv: home.env })
  })
  after(async () => {
    await h?.stop()
    if (home) await removeTree(home.base)
  })

  async function recorded(address) {
    return eventually(async () => {
      const lines = await readFile(record, 'utf8').catch(() => '')
      return lines.split('\n').includes(address) ? true : undefined
    }, address)
  }

  test('https and mailto reach it, ftp and file are refused', async () => {
    for (const address of ['https://console.groq.com/keys', 'mailto:aide@example.org']) {
      assert.equal(await invoke(h, 'plugin:opener|open_url', { url: address }), null)
      await recorded(address)
    }
    for (const address of ['ftp://example.org/file', 'file:///etc/passwd']) await refusal(invoke(h, 'plugin:opener|open_url', { url: address }))
    const lines = await readFile(record, 'utf8')
    assert.ok(!lines.includes('ftp:') && !lines.includes('file:'), lines)
  })

  test('a click on a target=_blank link reaches it and the page stays', async () => {
    const before = await h.session.getCurrentUrl()
    await h.session.executeScript(`
      const link = document.createElement('a')
      link.id = 'e2e-outside'
      link.href = 'https://example.org/aide'
      link.target = '_blank'
      link.textContent = 'aide'
      link.style.cssText = 'position:fixed;top:0;left:0;z-index:99999;padding:20px;background:#fff'
      document.body.appendChild(link)`)
    await h.session.findElement({ id: 'e2e-outside' }).click()
    await recorded('https://example.org/aide')
    assert.equal(await h.session.getCurrentUrl(), before)
  })
})

describe('the key storage on the Secret Service', () => {
  const PASSWORD = 'corvellan-test-password'
  // Made at run time: a value written in this file would be found in the file itself, in a
  // checkout under the temporary folder that the test searches.
  const CANARY = `gsk_canary_${randomBytes(8).toString('hex')}`
  const home = suiteHome()

  // gnome-keyring on the program's bus, its login keyring made or unlocked with the test password.
  async function startKeyring(h) {
    const keyring = new Child('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      env: h.env,
      stdio: ['pipe', 'pipe', 'pipe'],
    })
    keyring.process.stdin.end(PASSWORD)
    await eventually(async () => {
      const owner = await runTool(
        'dbus-send',
        ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
          'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
        { env: h.env },
      ).catch(() => ({ stdout: '' }))
      return owner.stdout.includes('boolean true') ? true : undefined
    }, 'gnome-keyring on the bus')
    return keyring
  }

  const withKeyring = { prepare: startKeyring }

  test('a value set is there after a restart, and is found nowhere in clear', async () => {
    let log = ''
    await withProgram(home, async (h) => {
      const rid = await invoke(h, 'plugin:keyring|open')
      assert.equal(await invoke(h, 'plugin:keyring|set', { rid, key: 'api_key', value: CANARY }), null)
      log += h.programOutput()
      assert.deepEqual(await filesHolding(home.base, CANARY), [])
      assert.deepEqual(await filesHolding(h.root, CANARY), [])
      assert.deepEqual(await filesHolding(tmpdir(), CANARY), [])
    }, withKeyring)
    await withProgram(home, async (h) => {
      const rid = await invoke(h, 'plugin:keyring|open')
      assert.equal(await invoke(h, 'plugin:keyring|get', { rid, key: 'api_key' }), CANARY)
      assert.equal(await invoke(h, 'plugin:keyring|get', { rid, key: 'other' }), null)
      log += h.programOutput()
    }, withKeyring)
    assert.ok(!log.includes(CANARY), 'the program logged the value')
    assert.deepEqual(await filesHolding(home.base, CANARY), [])
  })

  test('open fails with its text when no Secret Service answers', async () => {
    await withProgram(home, async (h) => {
      const refused = await refusal(invoke(h, 'plugin:keyring|open'))
      assert.ok(refused.startsWith('cannot open the key storage: no Secret Service answers on the session bus ('), refused)
    })
  })
})

describe('restarting the program', () => {
  const VALUE = 'kept-across-the-restart-7c21'
  let h
  let home
  let restarted

  before(async () => {
    home = await makeHome()
    h = await Harness.start({ extraEnv: home.env })
  })
  after(async () => {
    if (restarted) process.kill(restarted, 'SIGTERM')
    await h?.stop()
    if (home) await removeTree(home.base)
  })

  // The program's processes on this test's display.
  async function programs() {
    const found = []
    for (const pid of await readdir('/proc')) {
      if (!/^\d+$/.test(pid)) continue
      const exe = await readlink(`/proc/${pid}/exe`).catch(() => '')
      if (exe !== (await realpath(process.env.CORVELLAN_BINARY))) continue
      const environ = await readFile(`/proc/${pid}/environ`, 'latin1').catch(() => '')
      if (environ.split('\0').includes(`DISPLAY=${h.display}`)) found.push(Number(pid))
    }
    return found
  }

  test('restart starts a new process with a new window, and the page storage is kept', async () => {
    const keyboard = new Keyboard(h)
    const [first] = await programs()
    assert.ok(first, 'the program is running')
    await h.session.executeScript('localStorage.setItem("corvellan-e2e", arguments[0])', VALUE)

    // The program's end takes the session with it, which may then answer this script with an error.
    await h.session
      .executeScript("window.__corvellanClient.invoke('plugin:process|restart').catch(() => {})")
      .catch(() => {})
    restarted = await eventually(async () => (await programs()).find((pid) => pid !== first), 'a new process')
    await eventually(async () => ((await programs()).includes(first) ? undefined : true), 'the first process to end')
    // X may give the new window the id the old one had; its owner tells them apart.
    await eventually(async () => {
      const ids = await keyboard.xdotool('search', '--onlyvisible', '--pid', String(restarted), '--name', '^Corvellan$')
      return ids ? true : undefined
    }, 'a window of the new process')

    // The first process's page storage is written to the disk as it ends, by a helper process of
    // the web view that may outlive it a moment; the new one reads it from there.
    await eventually(
      async () => ((await filesHolding(join(home.home, '.local/share'), VALUE)).length > 0 ? true : undefined),
      'the page storage on the disk',
    )
  })
})
