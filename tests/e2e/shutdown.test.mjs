// The program's end in the middle of a run: closing the window, or SIGTERM, while a slow FFmpeg
// runs or while the service holds a request. The program must end on its own within its deadline
// with status 0, end that FFmpeg, remove its temporary folder and leave nothing half-written in the
// job folder.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { chmod, mkdir, mkdtemp, readdir, writeFile } from 'node:fs/promises'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { promisify } from 'node:util'
import { alive, Harness, readText, removeTree, waitFor, writeProgramWrapper } from './harness.mjs'

const run = promisify(execFile)
// The program's own deadline for its tasks (5 s) and FFmpeg's grace, with room for a busy machine.
const END_WITHIN_MS = 9_000


async function filesUnder(folder) {
  const entries = await readdir(folder, { recursive: true, withFileTypes: true }).catch(() => [])
  return entries.filter((entry) => entry.isFile()).map((entry) => entry.name)
}

// Extraction that waits until it is ended.
const SLOW_FFMPEG = 'exec sleep 120'
// Extraction that writes a few bytes of "audio" at once, so that the run goes on to its upload.
const QUICK_FFMPEG = 'for last; do :; done; printf fLaC > "$last"'

// One program started for one way of ending it, with a stand-in FFmpeg first on the search path
// that records its process id and then does what `ffmpeg` says.
async function startRun({ ffmpeg = SLOW_FFMPEG, extraEnv = {}, until } = {}) {
  const root = await mkdtemp(join(tmpdir(), 'corvellan-end-'))
  const bin = join(root, 'bin')
  const temporary = join(root, 'tmp')
  await mkdir(bin)
  await mkdir(temporary)
  await writeFile(join(bin, 'ffmpeg'), `#!/bin/sh\necho $$ > '${join(root, 'ffmpeg.pid')}'\n${ffmpeg}\n`)
  await chmod(join(bin, 'ffmpeg'), 0o755)
  const wrapper = await writeProgramWrapper(root)
  const video = join(root, 'clip.mp4')
  await writeFile(video, 'not really a video: the stand-in never reads it')

  const h = await Harness.start({
    binary: wrapper,
    extraEnv: {
      PATH: `${bin}:${process.env.PATH}`,
      TMPDIR: temporary,
      CORVELLAN_REAL_BINARY: process.env.CORVELLAN_BINARY,
      ...extraEnv,
    },
  })
  assert.equal(await h.run('return await client.invoke("check_ffmpeg")'), true)
  // The run's answer never comes: the program ends first.
  await h.run(
    `client.invoke('process_video', args[0]).catch(() => {}); return true`,
    { videoPath: video, apiKey: 'gsk_test', generateSrt: true, generateVtt: true, enableBurnIn: true },
  )
  const ffmpegPid = Number(await waitFor('the stand-in FFmpeg', () => readText(join(root, 'ffmpeg.pid'))))
  const programPid = Number(await readText(join(root, 'program.pid')))
  if (until) await waitFor('the run to wait where the test wants it', until)
  else assert.ok(alive(ffmpegPid))
  assert.ok(alive(programPid))
  return { h, root, temporary, ffmpegPid, programPid }
}

async function expectOrderlyEnd({ h, root, temporary, ffmpegPid }, startedAt) {
  const status = await waitFor('the program to end', () => readText(join(root, 'program.status')), END_WITHIN_MS)
  assert.ok(Date.now() - startedAt < END_WITHIN_MS, `ended after ${Date.now() - startedAt} ms`)
  assert.equal(status.trim(), '0')
  assert.equal(alive(ffmpegPid), false, 'FFmpeg of the run is still there')
  assert.deepEqual(await readdir(temporary), [], 'the temporary folder is left')
  const output = join(h.env.XDG_DATA_HOME, 'com.corvellan.app', 'output')
  assert.equal((await readdir(output)).length, 1, 'one job folder')
  assert.deepEqual(await filesUnder(output), [], 'a partial output is left in the job folder')
}

describe('the program ends in order during a run', () => {
  let current
  after(async () => {
    if (!current) return
    // After a failure: nothing of the run may outlive the test.
    for (const pid of [current.programPid, current.ffmpegPid]) if (alive(pid)) process.kill(pid, 'SIGKILL')
    await current.h.stop()
    await removeTree(current.root)
  })

  test('closing the window while FFmpeg runs', async () => {
    current = await startRun()
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Corvellan$'], { env: current.h.env })
    const window = stdout.trim().split('\n')[0]
    const startedAt = Date.now()
    await run(process.env.CORVELLAN_CLOSE_WINDOW, [window], { env: current.h.env })
    await expectOrderlyEnd(current, startedAt)
    await current.h.stop()
    await removeTree(current.root)
    current = undefined
  })

  test('closing the window while the service holds the upload', async () => {
    // The service is reached through a proxy on 127.0.0.1 that takes the connection and never
    // answers, as a service that holds a request does.
    const held = []
    const proxy = createServer((socket) => {
      held.push(socket)
      socket.on('error', () => {})
    })
    await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve))
    try {
      const address = `http://127.0.0.1:${proxy.address().port}`
      current = await startRun({
        ffmpeg: QUICK_FFMPEG,
        extraEnv: { https_proxy: address, HTTPS_PROXY: address, no_proxy: '', NO_PROXY: '' },
        until: () => held.length > 0,
      })
      const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Corvellan$'], { env: current.h.env })
      const startedAt = Date.now()
      await run(process.env.CORVELLAN_CLOSE_WINDOW, [stdout.trim().split('\n')[0]], { env: current.h.env })
      await expectOrderlyEnd(current, startedAt)
      await current.h.stop()
      await removeTree(current.root)
      current = undefined
    } finally {
      for (const socket of held) socket.destroy()
      proxy.close()
    }
  })

  test('SIGTERM while FFmpeg runs', async () => {
    current = await startRun()
    const startedAt = Date.now()
    process.kill(current.programPid, 'SIGTERM')
    await expectOrderlyEnd(current, startedAt)
  })
})
