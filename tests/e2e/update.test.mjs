// The page's own update road through the real program, against a manifest on a local HTTPS server
// and packages signed for the test. A genuine release installs and the new program is what starts;
// a manifest that lies about the version, and a copy of the program on a read-only mount, are
// refused by the check: the page shows its failure, nothing is downloaded and the executable stays
// byte for byte what it was.
import assert from 'node:assert/strict'
import { chmod, copyFile, mkdir, mkdtemp, readdir, readFile, writeFile } from 'node:fs/promises'
import { createServer } from 'node:https'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, afterEach, before, test } from 'node:test'
import { eventually, Keyboard, runTool as run } from './desktop.mjs'
import { Harness, removeTree } from './harness.mjs'
import { holdTimeouts, TOAST_SHOWN_MS } from './look/page_clock.mjs'

const NEW_VERSION = '1.0.3'
const CHECK_FAILED = 'Erreur lors de la vérification des mises à jour'

// A CA made for this run and a certificate for 127.0.0.1 that it signed.
async function makeCertificates(folder) {
  const file = (name) => join(folder, name)
  await run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=Corvellan test CA',
    '-keyout', file('ca.key'), '-out', file('ca.pem')])
  await run('openssl', ['req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', file('server.key'),
    '-out', file('server.csr')])
  await writeFile(file('server.ext'), 'subjectAltName=IP:127.0.0.1\n')
  await run('openssl', ['x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
    '-CAcreateserial', '-days', '1', '-extfile', file('server.ext'), '-out', file('server.pem')])
  return { ca: file('ca.pem'), key: await readFile(file('server.key')), cert: await readFile(file('server.pem')) }
}

let base
let certificates
let server
let published
let requests = []
let h

// `program` signed by the test's key with `comment` as minisign's trusted comment, as a release
// is signed ("corvellan 1.0.3 linux-x86_64"); the base64 of the signature file, as manifests hold it.
async function signed(name, program, comment) {
  const file = join(base, name)
  await writeFile(file, program)
  await run('minisign', ['-S', '-s', join(base, 'key.sec'), '-m', file, '-x', `${file}.minisig`, '-t', comment])
  return { bytes: await readFile(file), signature: Buffer.from(await readFile(`${file}.minisig`)).toString('base64') }
}

// The manifest names `version`; its package is `pkg`.
function publish(version, pkg) {
  published = { version, pkg }
  requests = []
}

// A copy of the program that an update may replace, in a folder of its own.
async function copyOfTheProgram(name) {
  const app = join(base, name)
  await mkdir(app)
  const binary = join(app, 'corvellan')
  await copyFile(process.env.CORVELLAN_BINARY, binary)
  await chmod(binary, 0o755)
  return { app, binary }
}

async function startProgram(binary) {
  h = await Harness.start({
    binary,
    extraEnv: {
      CORVELLAN_TEST_UPDATE_ENDPOINT: `https://127.0.0.1:${server.address().port}/manifest.json`,
      CORVELLAN_TEST_UPDATE_PUBKEY: Buffer.from(await readFile(join(base, 'key.pub'))).toString('base64'),
      CORVELLAN_TEST_TRUST_ANCHOR: certificates.ca,
    },
  })
  return h
}

const toastText = () => h.run('return document.querySelector("[role=status] p")?.textContent ?? null')

// The settings dialog's "Vérifier", as a user checks by hand. Resolves with the toast that follows,
// or, when the check offers the update after all, accepts it as a user would and resolves with
// `offered`: what the update then does is what the test's other checks look at.
async function checkByHand() {
  const keyboard = new Keyboard(h)
  const known = await keyboard.windows('Corvellan')
  // A toast would hide itself after 4 s, which a busy machine may outlast before the test reads it:
  // it stays for as long as this program runs.
  await holdTimeouts(h, TOAST_SHOWN_MS)
  await (await h.session.findElement({ css: 'header button[aria-label="Paramètres"]' })).click()
  await (await h.session.findElement({ xpath: '//button[normalize-space(.)="Vérifier"]' })).click()
  const outcome = await eventually(async () => {
    const toast = await toastText()
    if (toast) return { toast }
    if ((await keyboard.windows('Corvellan')).some((w) => !known.includes(w))) return { offered: true }
    return undefined
  }, 'the answer to the check')
  if (outcome.offered) {
    // Until the download and the install end in a toast, or in the restart into what was installed.
    const done = async () => {
      try {
        return (await toastText()) ?? undefined
      } catch {
        return 'the program ended'
      }
    }
    await keyboard.answer('Corvellan', known, ['alt+o'], done, 'what the accepted update does')
  }
  return outcome
}

// What a refused update must leave: the executable byte for byte, no request for the package, no
// download in the cache, no prompt, and the refusal's cause in the program's log.
async function expectRefused(binary, cause) {
  assert.ok((await readFile(binary)).equals(await readFile(process.env.CORVELLAN_BINARY)), 'the executable changed')
  assert.ok(!requests.includes('/package'), `the package was downloaded: ${requests.join(' ')}`)
  const cache = join(h.env.XDG_CACHE_HOME, 'com.corvellan.app')
  assert.deepEqual(await readdir(cache).catch(() => []), [], 'something was left in the cache')
  assert.equal((await new Keyboard(h).windows('Corvellan')).length, 1, 'a prompt came up')
  assert.ok(h.programOutput().includes(cause), `the log does not say "${cause}":\n${h.programOutput()}`)
}

before(async () => {
  base = await mkdtemp(join(tmpdir(), 'corvellan-update-'))
  certificates = await makeCertificates(base)
  await run('minisign', ['-G', '-W', '-p', join(base, 'key.pub'), '-s', join(base, 'key.sec')])

  server = createServer({ key: certificates.key, cert: certificates.cert }, (request, response) => {
    requests.push(request.url)
    const origin = `https://127.0.0.1:${server.address().port}`
    if (request.url === '/manifest.json' && published) {
      response.writeHead(200, { 'Content-Type': 'application/json' })
      response.end(JSON.stringify({
        version: published.version,
        notes: 'Corrections',
        pub_date: '2026-12-01T10:00:00Z',
        platforms: { 'linux-x86_64': { url: `${origin}/package`, signature: published.pkg.signature } },
      }))
    } else if (request.url === '/package' && published) {
      response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': published.pkg.bytes.length })
      response.end(published.pkg.bytes)
    } else {
      response.writeHead(404)
      response.end()
    }
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
})

afterEach(async () => {
  await h?.stop()
  h = undefined
})

after(async () => {
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()))
  if (base) await removeTree(base)
})

test('the automatic check finds the update; OK installs it and the new program is what starts', async () => {
  // The package: a program that records that it started, and with which arguments.
  const record = join(base, 'started')
  publish(NEW_VERSION, await signed('release', `#!/bin/sh\nprintf '%s\\n' "new program" "$@" > '${record}'\n`,
    `corvellan ${NEW_VERSION} linux-x86_64`))
  const { app, binary } = await copyOfTheProgram('app')
  await startProgram(binary)
  await eventually(() => (requests.includes('/manifest.json') ? true : undefined), 'the automatic check')

  const keyboard = new Keyboard(h)
  const mainWindow = await eventually(async () => (await keyboard.windows('Corvellan'))[0], 'the main window')
  const newProgram = () => readFile(record, 'utf8').catch(() => undefined)
  const started = await keyboard.answer('Corvellan', [mainWindow], ['alt+o'], newProgram, 'the new program')
  assert.ok(requests.includes('/package'), requests.join(' '))
  assert.deepEqual(started.trim().split('\n'), ['new program', '--automation'])
  assert.equal((await readFile(join(app, 'corvellan'), 'utf8')).split('\n')[0], '#!/bin/sh')
})

// Running 1.0.2, the manifest names 1.0.3 while its package is a genuine older build with that
// build's genuine signature: the signed comment says 1.0.1, and the check refuses it.
test('a manifest that names a newer version over an older build\'s signature is refused by the check', async () => {
  const record = join(base, 'older-started')
  publish(NEW_VERSION, await signed('older', `#!/bin/sh\necho started > '${record}'\n`, 'corvellan 1.0.1 linux-x86_64'))
  const { binary } = await copyOfTheProgram('app-lied-to')
  await startProgram(binary)
  await eventually(() => (requests.includes('/manifest.json') ? true : undefined), 'the automatic check')

  const outcome = await checkByHand()
  assert.equal(await readFile(record, 'utf8').catch(() => 'never started'), 'never started')
  assert.deepEqual(outcome, { toast: CHECK_FAILED })
  await expectRefused(binary, "the signature is for version 1.0.1, not the manifest's 1.0.3")
})

// The copy of a system's package (in /usr/bin, say) cannot be replaced by its user. Tests run as
// root, whom permission bits do not stop: the folder is made read-only by a read-only bind mount
// of itself, which the kernel enforces for root too. Another user gets a folder without write
// permission, which stops that user just as well.
test('a copy on a read-only mount is not offered an update: the system\'s package manager updates it', async (t) => {
  publish(NEW_VERSION, await signed('release-for-managed', '#!/bin/sh\nexit 0\n', `corvellan ${NEW_VERSION} linux-x86_64`))
  const { app, binary } = await copyOfTheProgram('app-managed')
  let mounted = false
  if (process.getuid() === 0) {
    try {
      await run('mount', ['--bind', app, app])
      mounted = true
      await run('mount', ['-o', 'remount,ro,bind', app])
    } catch (error) {
      if (mounted) await run('umount', [app])
      t.skip(`a read-only bind mount cannot be made here: ${error.message}`)
      return
    }
  } else {
    await chmod(app, 0o555)
  }
  try {
    await startProgram(binary)
    await eventually(() => (requests.includes('/manifest.json') ? true : undefined), 'the automatic check')
    assert.deepEqual(await checkByHand(), { toast: CHECK_FAILED })
    await expectRefused(binary, "the system's package manager updates this copy")
  } finally {
    await h?.stop()
    h = undefined
    // Lazily: a helper of the web view may still hold the program's file a moment after it ended.
    if (mounted) await run('umount', ['--lazy', app])
    else await chmod(app, 0o755)
  }
})
