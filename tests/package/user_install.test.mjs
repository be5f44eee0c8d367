// The per-user install into a scratch home (never the real ~/.local): scripts/install-user adds
// exactly the listed files under ~/.local, the same as the package's, and scripts/uninstall-user
// removes exactly those, leaving other programs' files where they were.
import assert from 'node:assert/strict'
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join, relative } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { build, execArguments, installedFiles, readDesktopEntry, run, unpack } from './package.mjs'

const { identifier, shortName } = build
let scratch
let home
let prefix
let packageRoot

// Other programs' files that share the install's folders.
const OTHERS = ['bin/other-tool', 'share/applications/org.example.Other.desktop', 'share/icons/hicolor/32x32/apps/org.example.Other.png']

async function filesUnder(folder) {
  const entries = await readdir(folder, { recursive: true, withFileTypes: true }).catch(() => [])
  return entries.filter((e) => !e.isDirectory()).map((e) => relative(folder, join(e.parentPath ?? e.path, e.name))).sort()
}

// Runs one of the scripts as the scratch home's user would.
function script(name, ...args) {
  return run(join(build.sourceDir, 'scripts', name), args, { env: { ...process.env, HOME: home }, maxBuffer: 64 << 20 })
}

async function buildId(path) {
  const { stdout } = await run('readelf', ['-n', path])
  return /Build ID: ([0-9a-f]+)/.exec(stdout)?.[1]
}

before(async () => {
  scratch = await mkdtemp(join(tmpdir(), 'corvellan-user-install-'))
  // A home whose path the desktop entry must quote.
  home = join(scratch, 'home of a user')
  prefix = join(home, '.local')
  for (const other of OTHERS) {
    await mkdir(join(prefix, other, '..'), { recursive: true })
    await writeFile(join(prefix, other), 'not ours\n')
  }
  packageRoot = await unpack('corvellan-user-install-package-')
})

after(async () => {
  for (const folder of [scratch, packageRoot]) if (folder) await rm(folder, { recursive: true, force: true })
})

describe('the per-user install and its removal', () => {
  test('the install adds exactly the listed files under ~/.local', async () => {
    await script('install-user', '--build-dir', build.releaseBuild)
    assert.deepEqual(await filesUnder(prefix), [...OTHERS, ...installedFiles()].sort())
  })

  test('they are the package\'s files, but for the entry\'s command line', async () => {
    for (const file of installedFiles()) {
      const [mine, packaged] = [join(prefix, file), join(packageRoot, 'usr', file)]
      if (file.startsWith('bin/')) {
        // Both from the same link of the same build; the package's copy sheds some notes more.
        assert.equal(await buildId(mine), await buildId(packaged))
      } else if (file.startsWith('share/applications/')) {
        const [own, theirs] = [await readDesktopEntry(mine), await readDesktopEntry(packaged)]
        assert.deepEqual(execArguments(own.Exec), [join(prefix, 'bin', shortName)])
        assert.deepEqual({ ...own, Exec: undefined }, { ...theirs, Exec: undefined })
      } else {
        assert.deepEqual(await readFile(mine), await readFile(packaged), file)
      }
    }
  })

  test('the entry with its quoted command line passes desktop-file-validate', async () => {
    const { stdout, stderr } = await run('desktop-file-validate', [join(prefix, 'share/applications', `${identifier}.desktop`)])
    assert.equal((stdout + stderr).trim(), '')
  })

  test('the removal takes away exactly those files, and a second one finds nothing to do', async () => {
    await script('uninstall-user')
    assert.deepEqual(await filesUnder(prefix), [...OTHERS].sort())
    const { stdout } = await script('uninstall-user')
    assert.match(stdout, /Nothing of .* is installed under/)
    assert.deepEqual(await filesUnder(prefix), [...OTHERS].sort())
  })
})
