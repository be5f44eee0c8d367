// The page's own update road through the real program: 2 s after load the page checks the
// manifest on a local HTTPS server, asks, and on OK downloads and installs a package signed for
// the test, then restarts; the package's program is what starts.
import assert from 'node:assert/strict'
import { chmod, copyFile, mkdir, mkdtemp, readFile, writeFile } from 'node:fs/promises'
import { createServer } from 'node:https'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { eventually, Keyboard, runTool as run } from './desktop.mjs'
import { Harness, removeTree } from './harness.mjs'
const NEW_VERSION = '1.0.3'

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
let server
let h
let requests = []
let record

before(async () => {
  base = await mkdtemp(join(tmpdir(), 'corvellan-update-'))
  const certificates = await makeCertificates(base)

  // The package: a program that records that it started, and with which arguments.
  record = join(base, 'started')
  const packageFile = join(base, 'package')
  await writeFile(packageFile, `#!/bin/sh\nprintf '%s\\n' "new program" "$@" > '${record}'\n`)
  await run('minisign', ['-G', '-W', '-p', join(base, 'key.pub'), '-s', join(base, 'key.sec')])
  await run('minisign', ['-S', '-s', join(base, 'key.sec'), '-m', packageFile, '-x', join(base, 'package.minisig'),
    '-t', 'corvellan test package'])
  const pubkey = Buffer.from(await readFile(join(base, 'key.pub'))).toString('base64')
  const signature = Buffer.from(await readFile(join(base, 'package.minisig'))).toString('base64')
  const packageBytes = await readFile(packageFile)

  server = createServer({ key: certificates.key, cert: certificates.cert }, (request, response) => {
    requests.push(request.url)
    const origin = `https://127.0.0.1:${server.address().port}`
    if (request.url === '/manifest.json') {
      response.writeHead(200, { 'Content-Type': 'application/json' })
      response.end(JSON.stringify({
        version: NEW_VERSION,
        notes: 'Corrections',
        pub_date: '2026-12-01T10:00:00Z',
        platforms: { 'linux-x86_64': { url: `${origin}/package`, signature } },
      }))
    } else if (request.url === '/package') {
      response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': packageBytes.length })
      response.end(packageBytes)
    } else {
      response.writeHead(404)
      response.end()
    }
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))

  // A copy of the program that the update may replace, in a folder of its own.
  const app = join(base, 'app')
  await mkdir(app)
  const binary = join(app, 'corvellan')
  await copyFile(process.env.CORVELLAN_BINARY, binary)
  await chmod(binary, 0o755)

  h = await Harness.start({
    binary,
    extraEnv: {
      CORVELLAN_TEST_UPDATE_ENDPOINT: `https://127.0.0.1:${server.address().port}/manifest.json`,
      CORVELLAN_TEST_UPDATE_PUBKEY: pubkey,
      CORVELLAN_TEST_TRUST_ANCHOR: certificates.ca,
    },
  })
})

after(async () => {
  await h?.stop()
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()))
  if (base) await removeTree(base)
})

test('the automatic check finds the update; OK installs it and the new program is what starts', async () => {
  await eventually(() => (requests.includes('/manifest.json') ? true : undefined), 'the automatic check')

  const keyboard = new Keyboard(h)
  const mainWindow = await eventually(async () => (await keyboard.windows('Corvellan'))[0], 'the main window')
  const newProgram = () => readFile(record, 'utf8').catch(() => undefined)
  const started = await keyboard.answer('Corvellan', [mainWindow], ['alt+o'], newProgram, 'the new program')
  assert.ok(requests.includes('/package'), requests.join(' '))
  assert.deepEqual(started.trim().split('\n'), ['new program', '--automation'])
  assert.equal((await readFile(join(base, 'app/corvellan'), 'utf8')).split('\n')[0], '#!/bin/sh')
})
