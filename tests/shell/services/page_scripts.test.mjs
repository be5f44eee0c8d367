// The dialog and opener page scripts against a stand-in of the page's window: what they post to
// the command channel, and how they take the answers.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'

const folder = process.env.CORVELLAN_SCRIPTS_DIR

function page() {
  const listeners = new Map()
  const posted = []
  const window = {
    crypto: globalThis.crypto,
    webkit: { messageHandlers: { corvellan: { postMessage: (text) => posted.push(JSON.parse(text)) } } },
    addEventListener: (type, listener) => listeners.set(type, [...(listeners.get(type) ?? []), listener]),
  }
  const fire = (type, event) => (listeners.get(type) ?? []).forEach((listener) => listener(event))
  const answer = (call, envelope) =>
    fire('corvellan:ipc', { detail: JSON.stringify({ kind: 'answer', page: call.page, id: call.id, ...envelope }) })
  const run = (name) => new Function('window', readFileSync(join(folder, name), 'utf8'))(window)
  return { window, posted, fire, answer, run }
}

const settled = (promise) => Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve('pending'), 20))])

test('alert sends its text as a message and returns at once', () => {
  const p = page()
  p.run('dialog.js')
  assert.equal(p.window.alert('Bonjour'), undefined)
  p.window.alert()
  p.window.alert(42)
  assert.deepEqual(
    p.posted.map(({ kind, cmd, args }) => ({ kind, cmd, args })),
    ['Bonjour', '', '42'].map((message) => ({ kind: 'call', cmd: 'plugin:dialog|message', args: { message } })),
  )
  assert.equal(new Set(p.posted.map((call) => call.id)).size, 3)
})

test('confirm answers a promise of the boolean', async () => {
  const p = page()
  p.run('dialog.js')
  const ok = p.window.confirm('Supprimer FFmpeg ?')
  const cancel = p.window.confirm()
  assert.ok(ok instanceof Promise)
  const [first, second] = p.posted
  assert.equal(first.cmd, 'plugin:dialog|confirm')
  assert.deepEqual(first.args, { message: 'Supprimer FFmpeg ?' })
  assert.deepEqual(second.args, { message: '' })

  // An answer for another client (the page's own) or for another call leaves it waiting.
  p.fire('corvellan:ipc', { detail: JSON.stringify({ kind: 'answer', page: 'other', id: first.id, ok: true, value: true }) })
  p.fire('corvellan:ipc', { detail: 'not json' })
  assert.equal(await settled(ok), 'pending')

  p.answer(first, { ok: true, value: true })
  p.answer(second, { ok: true, value: false })
  assert.equal(await ok, true)
  assert.equal(await cancel, false)
})

test('a confirmation that fails counts as not given', async () => {
  const p = page()
  p.run('dialog.js')
  const original = console.error
  console.error = () => {}
  try {
    const refused = p.window.confirm('?')
    p.answer(p.posted[0], { ok: false, error: 'Command plugin:dialog|confirm not allowed by ACL' })
    assert.equal(await refused, false)
  } finally {
    console.error = original
  }
})

test('without the command channel the scripts leave the page alone', () => {
  const p = page()
  delete p.window.webkit
  p.run('dialog.js')
  p.run('opener.js')
  assert.equal(p.window.alert, undefined)
})

function click({ href = 'https://example.org/', target = '_blank', nested = false, ...event } = {}) {
  const link = { nodeName: 'A', href, target }
  const path = nested ? [{ nodeName: 'SPAN' }, { nodeName: 'A', href: '', target: '' }, link] : [{ nodeName: 'SPAN' }, link]
  return {
    defaultPrevented: false,
    button: 0,
    metaKey: false,
    altKey: false,
    ctrlKey: false,
    shiftKey: false,
    ...event,
    prevented: false,
    composedPath: () => [...path, { nodeName: 'BODY' }],
    preventDefault() {
      this.prevented = true
    },
  }
}

const clicks = [
  ['a new-window https link', click(), true],
  ['a new-window mailto link', click({ href: 'mailto:a@example.org' }), true],
  ['an http link with Ctrl', click({ href: 'http://example.org/', target: '', ctrlKey: true }), true],
  ['a tel link with Shift', click({ href: 'tel:+33100000000', target: '', shiftKey: true }), true],
  ['a plain click on a link that stays in the page', click({ target: '' }), false],
  ['an ftp link', click({ href: 'ftp://example.org/' }), false],
  ['a file link', click({ href: 'file:///etc/passwd' }), false],
  ['a click that the page has handled', click({ defaultPrevented: true }), false],
  ['the middle button', click({ button: 1 }), false],
  ['with Meta', click({ metaKey: true }), false],
  ['with Alt', click({ altKey: true }), false],
  ['the nearest link has no address', click({ nested: true }), false],
  ['a click outside any link', { ...click(), composedPath: () => [{ nodeName: 'DIV' }] }, false],
]

for (const [name, event, sent] of clicks) {
  test(`opener: ${name} ${sent ? 'goes to open_url' : 'takes its normal course'}`, () => {
    const p = page()
    p.run('opener.js')
    p.fire('click', event)
    assert.equal(event.prevented, sent)
    if (sent) {
      assert.equal(p.posted.length, 1)
      assert.equal(p.posted[0].cmd, 'plugin:opener|open_url')
      assert.deepEqual(p.posted[0].args, { url: event.composedPath()[1].href })
    } else {
      assert.deepEqual(p.posted, [])
    }
  })
}
