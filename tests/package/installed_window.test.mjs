// The package unpacked into a scratch root, never into the machine's own /usr: the executable it
// installs starts in a real window, shows the page's first screen, and its window carries the
// class that the installed desktop entry matches it by.
import assert from 'node:assert/strict'
import { readlink } from 'node:fs/promises'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { Harness, removeTree } from '../e2e/harness.mjs'
import { build, readDesktopEntry, run, unpack } from './package.mjs'

let root
let h

before(async () => {
  root = await unpack('corvellan-installed-')
  h = await Harness.start({ binary: join(root, 'usr/bin', build.shortName) })
})

after(async () => {
  await h?.stop()
  if (root) await removeTree(root)
})

const pageText = () => h.run('return document.body.textContent')

test('the installed program shows the main layout, FFmpeg being found on the search path', async () => {
  await h.session.wait(async () => (await pageText()).includes('Sélectionnez une vidéo à traduire'), 60_000, 'the main layout')
  assert.ok(!(await pageText()).includes('FFmpeg requis'))
})

test('its window is the installed executable\'s, with the class of the installed desktop entry', async () => {
  const x = (command, ...args) => run(command, args, { env: { ...process.env, DISPLAY: h.display } })
  const { stdout: ids } = await x('xdotool', 'search', '--onlyvisible', '--name', `^${build.productName}$`)
  const windows = ids.trim().split('\n').filter(Boolean)
  assert.equal(windows.length, 1, ids)
  const { stdout: props } = await x('xprop', '-id', windows[0], 'WM_CLASS', '_NET_WM_PID')
  const entry = await readDesktopEntry(join(root, 'usr/share/applications', `${build.identifier}.desktop`))
  const wmClass = /WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"/.exec(props)
  assert.ok(wmClass, props)
  assert.deepEqual([wmClass[1], wmClass[2]], [entry.StartupWMClass, entry.StartupWMClass])
  const pid = /_NET_WM_PID\(CARDINAL\) = (\d+)/.exec(props)?.[1]
  assert.ok(pid, props)
  assert.equal(await readlink(`/proc/${pid}/exe`), join(root, 'usr/bin', build.shortName))
})
