// Stand-ins for the shell services this build does not offer yet (the key storage), and for an answer
// of the speech service that the tests cannot reach (the program's service address is fixed when it
// is built). They answer in the page, in the shell's own answer envelope; every other call still goes
// to the program.
//
// The page reads its key once, when it mounts: after the stand-ins are in place, the page's script
// is mounted afresh on a new root, as a start of the page would.

// `answers` maps a command name to its JSON answer; it may be changed later through setStandIn.
export async function mountWithStandIns(h, answers) {
  await h.run(
    `
    const channel = window.webkit.messageHandlers.corvellan
    if (!window.__standIns) {
      // The engine makes the handler's script object anew once nothing holds it, without the
      // replaced function: the window keeps it.
      window.__standInChannel = channel
      const post = channel.postMessage.bind(channel)
      window.__standIns = {}
      channel.postMessage = (text) => {
        const call = JSON.parse(text)
        if (call.kind !== 'call' || !(call.cmd in window.__standIns)) return post(text)
        const envelope = { kind: 'answer', page: call.page, id: call.id, ok: true, value: window.__standIns[call.cmd] }
        setTimeout(() => window.dispatchEvent(new CustomEvent('corvellan:ipc', { detail: JSON.stringify(envelope) })))
      }
    }
    Object.assign(window.__standIns, args[0])
    const root = document.getElementById('root')
    const fresh = document.createElement('div')
    fresh.id = 'root'
    root.replaceWith(fresh)
    const script = document.querySelector('script[type=module]')
    await import(script.src + '?mount=' + Date.now())
    `,
    answers,
  )
}

export const setStandIn = (h, command, answer) =>
  h.run('window.__standIns[args[0]] = args[1]', command, answer)

export const dropStandIn = (h, command) => h.run('delete window.__standIns[args[0]]', command)

// The key storage: open gives a handle, get the saved key, set succeeds.
export const keyStorageHolding = (key) => ({
  'plugin:keyring|open': 1,
  'plugin:keyring|get': key,
  'plugin:keyring|set': null,
})
