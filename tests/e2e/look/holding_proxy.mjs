// An HTTP proxy on 127.0.0.1 that reaches nowhere. Given to the program as its proxy, it keeps every
// request for an outside host waiting while it holds, and refuses every request (502) once it is
// told to refuse: the program's downloads stay in flight, or fail, at the test's word.
import { createServer } from 'node:net'

export class HoldingProxy {
  static async start() {
    const proxy = new HoldingProxy()
    await new Promise((resolve) => proxy.server.listen(0, '127.0.0.1', resolve))
    return proxy
  }

  constructor() {
    this.refusing = false
    this.held = new Set()
    this.requests = []
    this.waiters = new Set()
    this.server = createServer((socket) => {
      socket.on('error', () => {})
      socket.once('data', (chunk) => {
        this.requests.push(String(chunk).split('\r\n', 1)[0])
        for (const waiter of this.waiters) waiter()
        if (this.refusing) this.#refuse(socket)
        else {
          this.held.add(socket)
          socket.on('close', () => this.held.delete(socket))
        }
      })
    })
  }

  get url() {
    return `http://127.0.0.1:${this.server.address().port}`
  }

  // Resolves once `count` requests came in; rejects when `timeoutMs` passed first.
  requestsSeen(count, timeoutMs = Infinity) {
    return new Promise((resolve, reject) => {
      const timer = Number.isFinite(timeoutMs)
        ? setTimeout(() => {
            this.waiters.delete(check)
            reject(new Error(`timed out waiting for request ${count} at the proxy; it saw ${JSON.stringify(this.requests)}`))
          }, timeoutMs)
        : undefined
      const check = () => {
        if (this.requests.length < count) return
        clearTimeout(timer)
        this.waiters.delete(check)
        resolve()
      }
      this.waiters.add(check)
      check()
    })
  }

  // Refuses what it holds and everything that comes later.
  refuse() {
    this.refusing = true
    for (const socket of this.held) this.#refuse(socket)
    this.held.clear()
  }

  hold() {
    this.refusing = false
  }

  #refuse(socket) {
    socket.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n')
  }

  async stop() {
    for (const socket of this.held) socket.destroy()
    await new Promise((resolve) => this.server.close(resolve))
  }
}
