// The Debian package that scripts/package made: its control fields, its dependencies against the
// executable's libraries, every file it holds, and what the three validators say of it.
import assert from 'node:assert/strict'
import { access, constants, readFile, rm } from 'node:fs/promises'
import { join } from 'node:path'
import { gunzipSync } from 'node:zlib'
import { after, before, describe, test } from 'node:test'
import { ICONS, build, execArguments, installedFiles, readDesktopEntry, run, unpack } from './package.mjs'

const { identifier, shortName } = build
let root

before(async () => {
  root = await unpack('corvellan-package-')
})

after(async () => {
  if (root) await rm(root, { recursive: true, force: true })
})

const usr = (path) => join(root, 'usr', path)

async function field(name) {
  const { stdout } = await run('dpkg-deb', ['-f', build.packageFile, name])
  return stdout.trim()
}

// The package names of a relation field, alternatives included, without their versions.
const relationNames = (value) =>
  value.split(/[,|]/).map((part) => part.trim().split(/[\s(:]/)[0]).filter(Boolean)

describe('the control fields', () => {
  test('name, version, maintainer and description', async () => {
    assert.equal(await field('Package'), shortName)
    assert.equal(await field('Version'), build.version)
    assert.match(await field('Maintainer'), /^[^<>]+ <[^@\s<>]+@[^@\s<>]+\.[a-z]+>$/)
    assert.equal((await field('Description')).split('\n')[0], build.description)
    assert.match(await field('Installed-Size'), /^\d+$/)
  })

  test('it depends on FFmpeg and recommends a Secret Service provider', async () => {
    assert.ok(relationNames(await field('Depends')).includes('ffmpeg'))
    assert.ok(relationNames(await field('Recommends')).includes('gnome-keyring'))
  })

  test('every library the executable needs comes from a package it depends on', async () => {
    const depends = relationNames(await field('Depends'))
    const { stdout } = await run('readelf', ['-d', usr(`bin/${shortName}`)])
    const needed = [...stdout.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1])
    for (const library of ['libwebkit2gtk-4.1.so.0', 'libgtk-3.so.0', 'libsecret-1.so.0', 'libc.so.6']) {
      assert.ok(needed.includes(library), `${library} among ${needed}`)
    }
    for (const library of needed) {
      const { stdout: owners } = await run('dpkg', ['-S', `*/${library}`])
      // "package:arch, other: path" lines.
      const packages = owners.split('\n').filter(Boolean).flatMap((line) => line.split(': ')[0].split(', ').map((p) => p.split(':')[0]))
      assert.ok(packages.some((p) => depends.includes(p)), `${library} (from ${packages}) in Depends: ${depends}`)
    }
  })
})

describe('the files', () => {
  test('exactly the installed files, the copyright file and the changelog', async () => {
    const { stdout } = await run('dpkg-deb', ['-c', build.packageFile])
    const files = stdout.split('\n').filter((line) => line.startsWith('-')).map((line) => line.split(/\s+/).pop())
    const expected = [
      ...installedFiles().map((path) => `./usr/${path}`),
      `./usr/share/doc/${shortName}/copyright`,
      `./usr/share/doc/${shortName}/changelog.gz`,
    ]
    assert.deepEqual(files.sort(), expected.sort())
  })

  test('the executable is a release build: no code reads the test hooks', async () => {
    await access(usr(`bin/${shortName}`), constants.X_OK)
    const binary = await readFile(usr(`bin/${shortName}`))
    assert.equal(binary.indexOf('CORVELLAN_TEST_'), -1)
  })

  test('the three icons are the bundle\'s, each in the hicolor folder of its size', async () => {
    for (const { source, size } of ICONS) {
      const installed = await readFile(usr(`share/icons/hicolor/${size}/apps/${identifier}.png`))
      assert.deepEqual(installed, await readFile(join(build.sourceDir, source)), source)
      // The PNG header's width and height.
      assert.equal(`${installed.readUInt32BE(16)}x${installed.readUInt32BE(20)}`, size, source)
    }
  })

  test('the desktop entry starts the installed executable, with its icon and window class', async () => {
    const entry = await readDesktopEntry(usr(`share/applications/${identifier}.desktop`))
    assert.equal(entry.Type, 'Application')
    assert.equal(entry.Name, build.productName)
    assert.equal(entry.Comment, build.description)
    assert.ok(entry['Comment[fr]'])
    assert.deepEqual(execArguments(entry.Exec), [`/usr/bin/${shortName}`])
    assert.equal(entry.Icon, identifier)
    // The window's class and application id, which the program sets to its identifier.
    assert.equal(entry.StartupWMClass, identifier)
    assert.equal(entry.Terminal, 'false')
  })

  test('the AppStream metadata names the entry, both summaries, the licence and the release', async () => {
    const xml = await readFile(usr(`share/metainfo/${identifier}.metainfo.xml`), 'utf8')
    const one = (pattern) => {
      const matches = [...xml.matchAll(pattern)]
      assert.equal(matches.length, 1, `${pattern} once in\n${xml}`)
      return matches[0][1]
    }
    assert.equal(one(/<id>([^<]*)<\/id>/g), identifier)
    assert.equal(one(/<launchable type="desktop-id">([^<]*)<\/launchable>/g), `${identifier}.desktop`)
    assert.equal(one(/<summary>([^<]*)<\/summary>/g), build.description)
    assert.ok(one(/<summary xml:lang="fr">([^<]*)<\/summary>/g))
    assert.ok(one(/<project_license>([^<]+)<\/project_license>/g))
    assert.equal(one(/<release version="([^"]*)"/g), build.version)
    assert.equal(one(/<binary>([^<]*)<\/binary>/g), shortName)
    // No screenshot ships with the package, so none is named.
    assert.ok(!xml.includes('<screenshot'))
  })

  test('the changelog is of this version and the copyright file covers the page\'s packages', async () => {
    const changelog = gunzipSync(await readFile(usr(`share/doc/${shortName}/changelog.gz`))).toString()
    assert.ok(changelog.startsWith(`${shortName} (${build.version}) `), changelog)
    const copyright = await readFile(usr(`share/doc/${shortName}/copyright`), 'utf8')
    const page = JSON.parse(await readFile(join(build.sourceDir, 'web/package.json'), 'utf8'))
    // The one dependency of the page that only builds it and leaves nothing in it.
    const buildOnly = ['@tailwindcss/vite']
    for (const name of Object.keys(page.dependencies).filter((n) => !buildOnly.includes(n))) {
      assert.ok(copyright.includes(`\nFiles: web/node_modules/${name}/*\n`), `${name} in the copyright file`)
    }
  })
})

describe('the validators', () => {
  // Resolves with the tool's output, or fails with it when the tool does.
  async function validate(command, args) {
    try {
      const { stdout, stderr } = await run(command, args)
      return stdout + stderr
    } catch (error) {
      assert.fail(`${command} failed:\n${error.stdout}${error.stderr}`)
    }
  }

  test('desktop-file-validate finds nothing in the entry', async () => {
    const output = await validate('desktop-file-validate', [usr(`share/applications/${identifier}.desktop`)])
    assert.equal(output.trim(), '')
  })

  test('appstreamcli finds nothing in the metadata, even pedantic', async () => {
    const output = await validate('appstreamcli', ['validate', '--no-net', '--pedantic', '--no-color', usr(`share/metainfo/${identifier}.metainfo.xml`)])
    console.log(output)
  })

  test('lintian reports no error and no warning', async () => {
    const output = await validate('lintian', ['--fail-on', 'error,warning', '--info', '--tag-display-limit', '0', build.packageFile])
    console.log(output)
    assert.deepEqual(output.split('\n').filter((line) => /^[EW]: /.test(line)), [])
  })
})
