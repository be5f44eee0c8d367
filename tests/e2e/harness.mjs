// Starts the real program under a private X server and D-Bus session, through WebKitWebDriver on a
// free port, and hands the tests a WebDriver session on its main window.
import { spawn } from 'node:child_process'
import { mkdtemp, readFile, rm, mkdir, writeFile } from 'node:fs/promises'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { basename, join } from 'node:path'
import { createInterface } from 'node:readline'
import { afterEach, before } from 'node:test'
import { Capabilities, WebDriver } from 'selenium-webdriver'
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js'

export const SCREEN = { width: 1600, height: 1200 }
// The ceiling of a wait for something the window or the program does. Only a fault makes a wait
// last that long; a busy machine with two cores is slow, but never that slow.
export const WAIT_MS = 60_000
const STARTUP_TIMEOUT_MS = 120_000

function required(name) {
  const value = process.env[name]
  if (!value) throw new Error(`${name} is not set: run this through ctest`)
  return value
}

// Resolves with the first line of `stream` that `accept` takes, or rejects when the stream ends or
// the time is over.
function waitForLine(stream, accept, what, timeoutMs = STARTUP_TIMEOUT_MS) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: stream })
    const timer = setTimeout(() => finish(new Error(`timed out waiting for ${what}`)), timeoutMs)
    function finish(error, value) {
      clearTimeout(timer)
      lines.removeAllListeners()
      lines.close()
      if (error) reject(error)
      else resolve(value)
    }
    lines.on('line', (line) => {
      const value = accept(line)
      if (value !== undefined) finish(null, value)
    })
    lines.on('close', () => finish(new Error(`${what}: the stream ended first`)))
  })
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

// A child that ends with the harness. Its output is kept for the failure report.
class Child {
  constructor(command, args, options = {}) {
    this.name = command
    this.output = []
    this.process = spawn(command, args, { stdio: options.stdio ?? ['ignore', 'pipe', 'pipe'], env: options.env })
    this.exited = new Promise((resolve) => this.process.on('exit', (code, signal) => resolve({ code, signal })))
    this.process.on('error', (error) => this.output.push(String(error)))
    if (!options.keepStdout) this.process.stdout?.on('data', (chunk) => this.output.push(String(chunk)))
    this.process.stderr?.on('data', (chunk) => this.output.push(String(chunk)))
  }

  async stop() {
    if (this.process.exitCode !== null || this.process.signalCode !== null) return
    this.process.kill('SIGTERM')
    const ended = await Promise.race([this.exited, new Promise((r) => setTimeout(r, 5000, null))])
    if (!ended) {
      this.process.kill('SIGKILL')
      await this.exited
    }
  }
}

async function startXvfb() {
  // -displayfd lets the server pick a free display number and tell us, so parallel runs never clash.
  const xvfb = new Child(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'pipe', 'pipe', 'pipe'] },
  )
  const display = await waitForLine(xvfb.process.stdio[3], (line) => (/^\d+$/.test(line) ? `:${line}` : undefined), 'Xvfb')
  return { xvfb, display }
}

// A session bus without the system's service files (the file says why), shared with the C++ tests.
const BARE_BUS_CONFIG = new URL('../support/bare_session_bus.conf', import.meta.url)

async function startDbus(env, folder) {
  const config = join(folder, 'bus.conf')
  await writeFile(config, (await readFile(BARE_BUS_CONFIG, 'utf8')).replace('@FOLDER@', folder))
  const dbus = new Child('dbus-daemon', [`--config-file=${config}`, '--nofork', '--nopidfile', '--print-address=1'], {
    env,
    keepStdout: true,
  })
  const address = await waitForLine(dbus.process.stdout, (line) => (line.includes(':') ? line : undefined), 'dbus-daemon')
  return { dbus, address }
}

// gnome-keyring's Secret Service on the bus of `env`, with a login keyring unlocked by `password`
// (read on its standard input); resolves once it owns the service's name on the bus.
async function startKeyring(env, password) {
  const keyring = new Child('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env,
    stdio: ['pipe', 'pipe', 'pipe'],
  })
  keyring.process.stdin.end(password)
  const deadline = Date.now() + STARTUP_TIMEOUT_MS
  for (;;) {
    const owned = await new Promise((resolve) => {
      const ask = spawn(
        'dbus-send',
        ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
        { env, stdio: ['ignore', 'pipe', 'ignore'] },
      )
      let reply = ''
      ask.stdout.on('data', (chunk) => (reply += chunk))
      ask.on('exit', () => resolve(/boolean true/.test(reply)))
    })
    if (owned) return keyring
    if (keyring.process.exitCode !== null || Date.now() > deadline) {
      await keyring.stop()
      throw new Error(`gnome-keyring did not take the Secret Service's name: ${keyring.output.join('')}`)
    }
    // The daemon says nothing when it has taken the name; the bus is the only one to ask.
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
}

async function waitForDriver(url, driver) {
  const deadline = Date.now() + STARTUP_TIMEOUT_MS
  for (;;) {
    if (driver.process.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${driver.output.join('')}`)
    try {
      const answer = await fetch(`${url}/status`)
      if (answer.ok && (await answer.json()).value?.ready) return
    } catch {
      // Not listening yet.
    }
    if (Date.now() > deadline) throw new Error('WebKitWebDriver did not become ready')
    // The driver says nothing when it starts listening; its status answer is the only sign.
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
}

// The page's client, as a classic script that leaves its exports on window.__corvellanClient.
async function clientScript() {
  const source = await readFile(join(required('CORVELLAN_SOURCE_DIR'), 'web/src/ipc/index.js'), 'utf8')
  const names = [...source.matchAll(/^export (?:async )?(?:function|const) (\w+)/gm)].map((m) => m[1])
  const body = source.replace(/^export /gm, '')
  return `(function () {\n${body}\nwindow.__corvellanClient = { ${names.join(', ')} }\n})()`
}

export class Harness {
  // `binary`: what the driver starts in place of the program (a wrapper around it, say).
  // The session bus starts no service on demand: a desktop's Secret Service, activated locked,
  // would stop the page's key storage at a password prompt. A test that needs one starts it.
  // `keyringPassword`: gnome-keyring's Secret Service runs on the private bus, its login keyring
  // made and unlocked with this password, as a desktop session's would be.
  static async start({ extraEnv = {}, binary, keyringPassword } = {}) {
    const harness = new Harness()
    live.add(harness)
    try {
      await harness.#start(extraEnv, binary, keyringPassword)
    } catch (error) {
      await harness.stop()
      throw error
    }
    return harness
  }

  async #start(extraEnv, binary, keyringPassword) {
    this.root = await mkdtemp(join(tmpdir(), 'corvellan-e2e-'))
    const home = join(this.root, 'home')
    await mkdir(home, { recursive: true })
    const { xvfb, display } = await startXvfb()
    this.xvfb = xvfb
    this.display = display
    this.env = {
      PATH: process.env.PATH,
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_RUNTIME_DIR: this.root,
      DISPLAY: display,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      LANG: 'C.UTF-8',
      // The page checks for updates by itself 2 s after load: never against the built-in address.
      CORVELLAN_TEST_UPDATE_ENDPOINT: 'https://127.0.0.1:9/manifest.json',
      ...extraEnv,
    }
    const { dbus, address } = await startDbus(this.env, this.root)
    this.dbus = dbus
    this.env.DBUS_SESSION_BUS_ADDRESS = address
    if (keyringPassword !== undefined) this.keyring = await startKeyring(this.env, keyringPassword)

    for (let attempt = 0; ; attempt++) {
      const port = await freePort()
      this.driverUrl = `http://127.0.0.1:${port}`
      this.driver = new Child('WebKitWebDriver', [`--port=${port}`, '--host=local'], { env: this.env })
      try {
        await waitForDriver(this.driverUrl, this.driver)
        break
      } catch (error) {
        // Another process may have taken the port in between: try another one.
        await this.driver.stop()
        if (attempt >= 2) throw error
      }
    }

    this.binary = binary ?? required('CORVELLAN_BINARY')
    await this.#openSession()
  }

  async #openSession() {
    const capabilities = new Capabilities().set('webkitgtk:browserOptions', {
      binary: this.binary,
      args: ['--automation'],
    })
    this.session = await WebDriver.createSession(new Executor(new HttpClient(this.driverUrl)), capabilities)
    await this.session.manage().setTimeouts({ script: WAIT_MS })
    await this.reattach()
  }

  // Ends the program, as closing its window does, and starts it again in the same desktop session:
  // the same home, X server, bus and key storage.
  async restart() {
    try {
      await this.session.quit()
    } catch {
      // The program ends with its window; the driver may report that as an error.
    }
    this.session = undefined
    await this.#openSession()
  }

  // After the page was loaded anew (a reload, a navigation back): waits for it and gives it the
  // client again, and the console recorder.
  async reattach() {
    await this.session.wait(
      async () => (await this.session.executeScript('return document.readyState')) === 'complete',
      STARTUP_TIMEOUT_MS,
      'the page to load',
    )
    await this.session.executeScript(await clientScript())
    await this.session.executeScript(CONSOLE_RECORDER)
  }

  // Runs `body` (the text of an async function body) in the page, where `client` is the page's
  // client; resolves with its result, or rejects with what it threw.
  async run(body, ...args) {
    const result = await this.session.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const client = window.__corvellanClient;
       (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
         .then((value) => done({ value }), (error) => done({ error: typeof error === 'string' ? error : String(error) }));`,
      ...args,
    )
    if ('error' in result) throw new PageError(result.error)
    return result.value
  }

  // What the program wrote to standard error so far (WebKitWebDriver passes it on).
  programOutput() {
    return this.driver?.output.join('') ?? ''
  }

  async stop() {
    live.delete(this)
    try {
      await this.session?.quit()
    } catch {
      // The program ends with its window; the driver may report that as an error.
    }
    for (const child of [this.driver, this.keyring, this.dbus, this.xvfb]) await child?.stop()
    if (this.root) await removeTree(this.root)
  }
}

// What the page wrote to its console since the client was given to it, and what it threw without
// catching: kept in the page, for the record of a failed test.
const CONSOLE_RECORDER = `if (!window.__corvellanConsole) {
  const kept = (window.__corvellanConsole = [])
  const keep = (kind, parts) => {
    if (kept.length >= 2000) kept.shift()
    kept.push(new Date().toISOString() + ' ' + kind + ' ' + parts.map((p) => {
      if (p instanceof Error) return p.stack ? String(p) + ' at ' + p.stack.replace(/\\n/g, ' ') : String(p)
      if (typeof p === 'string') return p
      try { return JSON.stringify(p) } catch { return String(p) }
    }).join(' '))
  }
  for (const kind of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[kind].bind(console)
    console[kind] = (...parts) => { keep(kind, parts); original(...parts) }
  }
  window.addEventListener('error', (e) => keep('uncaught', [e.error ?? e.message]))
  window.addEventListener('unhandledrejection', (e) => keep('unhandled rejection', [e.reason]))
}`

// The harnesses running now: a failed test leaves the state of each of their windows.
const live = new Set()

// Where a failed test's record goes: the build folder's, through ctest, or one in /tmp; a folder
// per suite.
const FAILURE_DIR = process.env.CORVELLAN_FAILURE_DIR ?? join(tmpdir(), 'corvellan-e2e-failures')
const SUITE_FAILURES = join(FAILURE_DIR, basename(process.argv[1] ?? 'e2e', '.test.mjs'))
const RECORD_STEP_MS = 20_000

// A step of the record that may fail, or hang on a window that no longer answers: its failure is
// recorded in its place.
async function recordStep(step) {
  let timer
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer within ${RECORD_STEP_MS} ms`)), RECORD_STEP_MS)
  })
  try {
    return await Promise.race([step(), late])
  } catch (error) {
    return { failed: String(error?.message ?? error) }
  } finally {
    clearTimeout(timer)
  }
}

let failures = 0

// Saves the window's screenshot, the page's HTML and console and the program's output of every
// running harness (or of those given) into one folder per failed test, and names that folder in
// the test's report. `t`: the test's context, or { name } where there is none.
export async function recordFailure(t, harnesses = live) {
  const name = (t.fullName ?? t.name).replace(/[^\p{L}\p{N}]+/gu, '-').replace(/^-|-$/g, '').slice(0, 100)
  const folder = join(SUITE_FAILURES, `${String(++failures).padStart(2, '0')}-${name}`)
  await mkdir(folder, { recursive: true })
  const saved = []
  let index = 0
  for (const h of harnesses) {
    const prefix = harnesses.size > 1 ? `program-${++index}-` : ''
    const write = async (file, content) => {
      await writeFile(join(folder, prefix + file), content)
      saved.push(prefix + file)
    }
    if (h.session) {
      const shot = await recordStep(() => h.session.takeScreenshot())
      if (typeof shot === 'string') await write('screenshot.png', Buffer.from(shot, 'base64'))
      else await write('screenshot.txt', `no screenshot: ${shot.failed}\n`)
      const page = await recordStep(() =>
        h.session.executeScript('return { url: location.href, html: document.documentElement.outerHTML, console: window.__corvellanConsole ?? null }'),
      )
      if (page.failed) await write('page.txt', `the page did not answer: ${page.failed}\n`)
      else {
        await write('page.html', `<!-- ${page.url} -->\n${page.html}\n`)
        await write('console.log', page.console ? page.console.map((line) => `${line}\n`).join('') : 'the page has no console recorder\n')
      }
    }
    await write('program.log', h.programOutput())
  }
  const kept = `the state at the failure is kept in ${folder}/: ${saved.join(', ') || 'no program was running'}`
  if (t.diagnostic) t.diagnostic(kept)
  else process.stderr.write(`${kept}\n`)
}

const cleanups = []

// Runs `cleanup` once the test has ended and its failure, if any, has been recorded: a test that
// fails with a program of its own running leaves it to be recorded before it is stopped.
export function afterThisTest(cleanup) {
  cleanups.push(cleanup)
}

// Only under the test runner: a script that merely uses the harness gets no hook.
if (process.env.NODE_TEST_CONTEXT) {
  // The records of an earlier run would pass for this one's.
  before(() => removeTree(SUITE_FAILURES))
  afterEach(async (t) => {
    try {
      if (t.passed === false && live.size > 0) await recordFailure(t)
    } finally {
      for (const cleanup of cleanups.splice(0)) await cleanup()
    }
  })
}

// Removes a test's folder. The web view's helper processes end a moment after the program and may
// still write their caches into it, so a folder that fills again while it is removed is retried.
export function removeTree(path) {
  return rm(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })
}

// A rejection inside the page, carrying the page's own error text.
export class PageError extends Error {
  constructor(text) {
    super(text)
    this.text = text
  }
}

// Every line of a child's output, kept, so that a wait never misses a line that came early.
export class Lines {
  constructor(stream) {
    this.lines = []
    this.taken = 0
    this.waiters = new Set()
    this.ended = false
    const reader = createInterface({ input: stream })
    reader.on('line', (line) => {
      this.lines.push(line)
      for (const waiter of this.waiters) waiter()
    })
    reader.on('close', () => {
      this.ended = true
      for (const waiter of this.waiters) waiter()
    })
  }

  // Resolves with the next line, after those already taken, that equals `text`.
  next(text, timeoutMs = WAIT_MS) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => done(new Error(`timed out waiting for "${text}"`)), timeoutMs)
      const done = (error, line) => {
        clearTimeout(timer)
        this.waiters.delete(check)
        if (error) reject(error)
        else resolve(line)
      }
      const check = () => {
        const index = this.lines.indexOf(text, this.taken)
        if (index >= 0) {
          this.taken = index + 1
          done(null, text)
        } else if (this.ended) {
          done(new Error(`the output ended before "${text}"`))
        }
      }
      this.waiters.add(check)
      check()
    })
  }
}

export { Child }

// Asks `probe` every 50 ms until it gives a truthy value, and answers that value; undefined once
// `timeoutMs` has passed.
export async function poll(probe, timeoutMs) {
  const until = Date.now() + timeoutMs
  for (;;) {
    const value = await probe()
    if (value) return value
    if (Date.now() > until) return undefined
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
}

// As `poll`, but a value that never comes fails the test, naming what it waited for.
export async function waitFor(what, probe, timeoutMs = 60_000) {
  const value = await poll(probe, timeoutMs)
  if (!value) throw new Error(`timed out waiting for ${what}`)
  return value
}

// A file's text, or '' while it is not there.
export const readText = (path) => readFile(path, 'utf8').catch(() => '')

// Whether a process of that id still runs.
export const alive = (pid) => {
  try {
    process.kill(pid, 0)
    return true
  } catch {
    return false
  }
}

// Writes `root`/program, a wrapper that the driver starts in place of the program (as
// CORVELLAN_REAL_BINARY), so that a test learns the program's process id (`root`/program.pid) and
// its exit status (`root`/program.status). Answers the wrapper's path.
export async function writeProgramWrapper(root) {
  const wrapper = join(root, 'program')
  await writeFile(
    wrapper,
    `#!/bin/sh\n"$CORVELLAN_REAL_BINARY" "$@" &\necho $! > '${join(root, 'program.pid')}'\n` +
      `wait $!\necho $? > '${join(root, 'program.status')}'\n`,
    { mode: 0o755 },
  )
  return wrapper
}
