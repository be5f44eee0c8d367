// What another program, or the user, can leave in the data folder, through the real program: a
// folder named settings.json at start, a pipe or a socket where a store or a file is read, links,
// an empty file, a file on a full device. Every call is answered within seconds with a clear
// text, what was there stays byte for byte, the program goes on, and it still ends within its
// deadline when asked to, also when a service's worker is stuck.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { lstat, mkdir, mkdtemp, readdir, readFile, readlink, symlink, writeFile } from 'node:fs/promises'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join, relative } from 'node:path'
import { after, describe, test } from 'node:test'
import { promisify } from 'node:util'
import { alive, Harness, PageError, poll, readText, removeTree, writeProgramWrapper } from './harness.mjs'

const run = promisify(execFile)
// The program's own deadline for its tasks and workers (5 s), with room for a busy machine.
const END_WITHIN_MS = 9_000
// A call that blocks on a pipe never comes back; every other one comes back at once.
const ANSWER_WITHIN_MS = 10_000
const KEYRING_PASSWORD = 'corvellan-hostile-disk'

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// Every entry under `folder`: its kind, bytes or link target. The web view's own folder, which it
// writes as it likes, is left out.
async function snapshot(folder) {
  const out = {}
  async function walk(at) {
    for (const entry of await readdir(at, { withFileTypes: true })) {
      const path = join(at, entry.name)
      const info = await lstat(path)
      const key = relative(folder, path)
      if (key === 'webview') continue
      if (info.isDirectory()) {
        out[key] = 'folder'
        await walk(path)
      } else if (info.isFile()) out[key] = `file ${(info.mode & 0o777).toString(8)} ${await readFile(path, 'latin1')}`
      else if (info.isSymbolicLink()) out[key] = `link to ${await readlink(path)}`
      else if (info.isFIFO()) out[key] = 'pipe'
      else if (info.isSocket()) out[key] = 'socket'
      else out[key] = 'other'
    }
  }
  await walk(folder)
  return out
}

// A home of the test's own whose data folder the test fills before the program starts, and a
// program started through a wrapper that tells the test its process id and exit status.
async function startProgram({ prepare, keyringPassword } = {}) {
  const root = await mkdtemp(join(tmpdir(), 'corvellan-hostile-'))
  const home = join(root, 'home')
  const dataFolder = join(home, '.local/share/com.corvellan.app')
  await mkdir(dataFolder, { recursive: true })
  await prepare?.({ root, dataFolder })
  const wrapper = await writeProgramWrapper(root)
  const h = await Harness.start({
    binary: wrapper,
    keyringPassword,
    extraEnv: {
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      CORVELLAN_REAL_BINARY: process.env.CORVELLAN_BINARY,
    },
  })
  const pid = Number(await readText(join(root, 'program.pid')))
  return { h, root, dataFolder, pid, status: () => readText(join(root, 'program.status')) }
}

async function stopProgram(program) {
  if (!program) return
  if (alive(program.pid)) process.kill(program.pid, 'SIGKILL')
  await program.h.stop()
  await run('umount', ['-l', join(program.dataFolder, 'full')]).catch(() => {})
  await removeTree(program.root)
}

// Starts a call in the page and gives its outcome once it has one, or "no answer" when it has
// none within `ANSWER_WITHIN_MS`; the call itself is left to run.
async function outcome(h, cmd, args) {
  const name = `__hostile_${Math.random().toString(36).slice(2)}`
  await h.run(
    `client.invoke(args[0], args[1]).then((value) => { window[args[2]] = { value } }, (error) => { window[args[2]] = { error } }); return true`,
    cmd,
    args,
    name,
  )
  const settled = await poll(() => h.run('return window[args[0]] ?? null', name), ANSWER_WITHIN_MS)
  return settled ?? { error: 'no answer' }
}

// Ends the program with SIGTERM and gives how long it took and its exit status; a program still
// there after the deadline is killed.
async function terminate(program) {
  const startedAt = Date.now()
  process.kill(program.pid, 'SIGTERM')
  const status = await poll(program.status, END_WITHIN_MS)
  const took = Date.now() - startedAt
  if (!status && alive(program.pid)) process.kill(program.pid, 'SIGKILL')
  return { took, status: status?.trim() }
}

describe('a folder named settings.json in the data folder at start', () => {
  let program
  after(() => stopProgram(program))

  test('the program keeps running, the page shows its first screen, and loading the store fails', async () => {
    program = await startProgram({
      keyringPassword: KEYRING_PASSWORD,
      prepare: async ({ dataFolder }) => {
        // With no key saved, the page's start loads settings.json for a key left there in clear.
        await mkdir(join(dataFolder, 'settings.json'))
        await writeFile(join(dataFolder, 'settings.json', 'inside.txt'), 'kept')
      },
    })
    const before = await snapshot(program.dataFolder)
    const { h } = program
    const shown = await poll(async () => (await h.run('return document.body.textContent')).includes('Sélectionnez une vidéo à traduire'),
      60_000,
    )
    assert.ok(shown, 'the main layout never showed')
    // The page's own load runs right after its key storage answered; the program must outlive it by
    // far.
    for (let i = 0; i < 10; i++) {
      await sleep(500)
      assert.ok(alive(program.pid), `the program ended: ${h.programOutput()}`)
    }
    const text = await h.run('return document.body.textContent')
    assert.ok(text.includes('Clé API requise'), text)

    const loaded = await outcome(h, 'plugin:store|load', { path: 'settings.json' })
    assert.deepEqual(loaded, { error: `cannot load the store ${join(program.dataFolder, 'settings.json')}: not a file` })
    assert.deepEqual(await snapshot(program.dataFolder), before)
    assert.ok(!h.programOutput().includes('terminate called'), h.programOutput())
  })
})

describe('a pipe as a store file, then SIGTERM', () => {
  let program
  after(() => stopProgram(program))

  test('the load is refused at once, the store goes on, and the program ends within its deadline', async () => {
    program = await startProgram({
      prepare: ({ dataFolder }) => run('mkfifo', [join(dataFolder, 'p.json')]),
    })
    const { h } = program
    const loaded = await outcome(h, 'plugin:store|load', { path: 'p.json' })
    const later = await outcome(h, 'plugin:store|load', { path: 'other.json' })
    // Asked to end whatever the store is doing.
    const ended = await terminate(program)
    assert.ok(ended.status !== undefined && ended.took < END_WITHIN_MS, `still running after ${ended.took} ms`)
    assert.equal(ended.status, '0')
    assert.deepEqual(loaded, { error: `cannot load the store ${join(program.dataFolder, 'p.json')}: not a file` })
    assert.equal(typeof later.value, 'number', JSON.stringify(later))
  })
})

describe('a key storage that stops answering, then SIGTERM', () => {
  let program
  after(async () => {
    if (program?.h.keyring) process.kill(program.h.keyring.process.pid, 'SIGCONT')
    await stopProgram(program)
  })

  test('the worker stuck in it is abandoned and logged, and the program ends within its deadline', async () => {
    program = await startProgram({ keyringPassword: KEYRING_PASSWORD })
    const { h } = program
    const rid = await h.run("return await client.invoke('plugin:keyring|open')")
    // gnome-keyring stopped in its tracks: the service's next D-Bus call waits for an answer.
    process.kill(h.keyring.process.pid, 'SIGSTOP')
    await h.run("client.invoke('plugin:keyring|get', { rid: args[0], key: 'api_key' }).catch(() => {}); return true", rid)
    await sleep(500)
    const ended = await terminate(program)
    assert.ok(ended.status !== undefined && ended.took < END_WITHIN_MS, `still running after ${ended.took} ms`)
    assert.equal(ended.status, '0')
    assert.ok(h.programOutput().includes('keyring service tasks still running after 5 s'), h.programOutput())
  })
})

// Each state at a name of its own in the data folder, read by the store and the file service of
// one running program. A file that the program may not read has no row: the program runs as the
// super-user here, who reads every file (the services' own tests drop that right for it).
describe('odd states in the data folder', () => {
  let program
  let dataFolder
  let outside
  let full
  const servers = []
  after(async () => {
    for (const server of servers) server.close()
    await stopProgram(program)
  })

  const rows = [
    {
      name: 'a folder',
      make: async (path) => {
        await mkdir(path)
        await writeFile(join(path, 'inside.txt'), 'kept')
      },
      store: (path) => ({ error: `cannot load the store ${path}: not a file` }),
      fs: (path) => ({ error: `cannot read ${path}: not a file` }),
    },
    {
      name: 'a pipe',
      make: (path) => run('mkfifo', [path]),
      store: (path) => ({ error: `cannot load the store ${path}: not a file` }),
      fs: (path) => ({ error: `cannot read ${path}: not a file` }),
    },
    {
      name: 'a socket',
      // Another program's, listening all along.
      make: (path) =>
        new Promise((resolve, reject) => {
          const server = createServer((connection) => connection.destroy())
          server.on('error', reject)
          server.listen(path, () => {
            servers.push(server)
            resolve()
          })
        }),
      store: (path) => ({ error: `cannot load the store ${path}: not a file` }),
      fs: (path) => ({ error: `cannot read ${path}: not a file` }),
    },
    {
      name: 'a link out of the data folder',
      make: (path) => symlink(join(outside, 'secret.json'), path),
      store: (_path, name) => ({ error: `store path not allowed: ${name} lies outside the application data folder` }),
      fs: (path) => ({ error: `path not allowed: ${path}` }),
    },
    {
      name: 'a dangling link',
      make: (path) => symlink(join(dataFolder, 'nowhere.json'), path),
      // Nothing is there yet: the store starts empty, as for a missing file.
      store: () => ({ value: 'a resource id' }),
      fs: () => ({ error: `cannot read ${join(dataFolder, 'nowhere.json')}: No such file or directory` }),
    },
    {
      name: 'an empty file',
      make: (path) => writeFile(path, ''),
      store: (path) => ({ error: `cannot load the store ${path}: the file is not valid JSON (incomplete JSON)` }),
      fs: () => ({ value: '' }),
    },
  ]

  test('each is answered within seconds with a clear text, left byte for byte, and the program goes on', async () => {
    program = await startProgram({
      prepare: async ({ root, dataFolder: data }) => {
        dataFolder = data
        outside = join(root, 'outside')
        await mkdir(outside)
        await writeFile(join(outside, 'secret.json'), '{"api_key":"outside"}')
        for (const [i, row] of rows.entries()) await row.make(join(dataFolder, `state-${i}.json`))
      },
    })
    const { h } = program
    const before = { data: await snapshot(dataFolder), outside: await snapshot(outside) }
    for (const [i, row] of rows.entries()) {
      const name = `state-${i}.json`
      const path = join(dataFolder, name)
      const loaded = await outcome(h, 'plugin:store|load', { path: name })
      const expected = row.store(path, name)
      if (expected.value === 'a resource id') assert.equal(typeof loaded.value, 'number', `${row.name}: ${JSON.stringify(loaded)}`)
      else assert.deepEqual(loaded, expected, row.name)
      assert.deepEqual(await outcome(h, 'plugin:fs|read_text_file', { path }), row.fs(path), row.name)
    }
    assert.deepEqual({ data: await snapshot(dataFolder), outside: await snapshot(outside) }, before)

    // The program goes on: a store is saved, and its own command answers.
    const rid = await h.run("return await client.invoke('plugin:store|load', { path: 'after.json' })")
    await h.run("await client.invoke('plugin:store|set', { rid: args[0], key: 'k', value: 1 }); return await client.invoke('plugin:store|save', { rid: args[0] })", rid)
    assert.equal(await readFile(join(dataFolder, 'after.json'), 'utf8'), '{"k":1}')
    assert.equal(await h.run("return await client.invoke('check_ffmpeg')"), true)
  })

  test('a store and a copy on a full device fail with the cause and leave the files as they were', async (t) => {
    full = join(dataFolder, 'full')
    await mkdir(full)
    try {
      await run('mount', ['-t', 'tmpfs', '-o', 'size=64k,mode=0755', 'corvellan-test-full', full])
    } catch (error) {
      t.skip(`cannot mount a small device here: ${error.message}`)
      return
    }
    await writeFile(join(full, 'settings.json'), '{"theme":"dark"}')
    await writeFile(join(full, 'copy.srt'), 'older copy')
    // Fills the device to its last byte.
    await run('sh', ['-c', `cat /dev/zero > '${join(full, 'filler')}' 2>/dev/null; true`])
    const source = join(dataFolder, 'source.srt')
    await writeFile(source, '1\n00:00:00,000 --> 00:00:01,000\nBonjour\n')
    const before = await snapshot(full)

    const { h } = program
    const rid = await h.run("return await client.invoke('plugin:store|load', { path: 'full/settings.json' })")
    assert.deepEqual(await outcome(h, 'plugin:store|set', { rid, key: 'theme', value: 'light' }), { value: null })
    assert.deepEqual(await outcome(h, 'plugin:store|save', { rid }), {
      error: `cannot save the store ${join(full, 'settings.json')}: No space left on device`,
    })
    assert.deepEqual(await outcome(h, 'plugin:fs|copy_file', { fromPath: source, toPath: join(full, 'copy.srt') }), {
      error: `cannot write ${join(full, 'copy.srt')}: No space left on device`,
    })
    assert.deepEqual(await snapshot(full), before)
    assert.equal(await h.run("return await client.invoke('check_ffmpeg')"), true)
  })
})
