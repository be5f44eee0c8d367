// A scripted stand-in for the speech and chat service on 127.0.0.1, in the service's own JSON
// shapes: the transcription answers the segments given to it, each chat completion the French text
// of the English segment it is asked about. Every request is recorded; the transcription can be
// held until the test lets it go, so that a run is seen on its progress panel.
import { createServer } from 'node:http'

export class FakeService {
  static async start({ segments }) {
    const service = new FakeService(segments)
    await new Promise((resolve) => service.server.listen(0, '127.0.0.1', resolve))
    service.url = `http://127.0.0.1:${service.server.address().port}`
    return service
  }

  constructor(segments) {
    this.segments = segments
    this.requests = []
    this.failure = null
    this.held = null
    this.server = createServer((request, answer) => this.#answer(request, answer))
  }

  // Every later request is answered with this status and a JSON error body, as the service answers
  // a refused key; null: the service answers normally again.
  failWith(status) {
    this.failure = status
  }

  // The next transcription waits until `release` is called; `arrived` resolves once it has come.
  holdTranscription() {
    let release
    let arrived
    const hold = {
      released: new Promise((resolve) => (release = resolve)),
      arrived: new Promise((resolve) => (arrived = resolve)),
    }
    hold.release = release
    hold.markArrived = arrived
    this.held = hold
    return hold
  }

  async #answer(request, answer) {
    const chunks = []
    for await (const chunk of request) chunks.push(chunk)
    const body = Buffer.concat(chunks)
    const path = request.url.split('?')[0]
    this.requests.push({ method: request.method, path, authorization: request.headers.authorization, size: body.length })
    const send = (status, value) => {
      answer.writeHead(status, { 'Content-Type': 'application/json' })
      answer.end(JSON.stringify(value))
    }
    if (this.failure !== null) {
      send(this.failure, { error: { message: 'Invalid API Key', type: 'invalid_request_error', code: 'invalid_api_key' } })
      return
    }
    if (request.method === 'POST' && path.endsWith('/audio/transcriptions')) {
      const hold = this.held
      this.held = null
      if (hold) {
        hold.markArrived()
        await hold.released
      }
      send(200, {
        text: this.segments.map((s) => s.en).join(' '),
        segments: this.segments.map((s, id) => ({ id, start: s.start, end: s.end, text: s.en })),
      })
    } else if (request.method === 'POST' && path.endsWith('/chat/completions')) {
      const asked = JSON.parse(body.toString('utf8'))
      const user = asked.messages.filter((m) => m.role === 'user').map((m) => m.content).join('\n')
      const segment = this.segments.find((s) => user.includes(s.en.trim()))
      send(200, { choices: [{ message: { role: 'assistant', content: segment ? segment.fr : 'Texte inconnu.' } }] })
    } else if (request.method === 'GET' && path.endsWith('/models')) {
      send(200, { object: 'list', data: [{ id: 'corv-audio', object: 'model' }, { id: 'corv-text', object: 'model' }] })
    } else {
      send(404, { error: { message: 'no scripted reply' } })
    }
  }

  // The requests for one endpoint.
  calls(endpoint) {
    return this.requests.filter((r) => r.path.endsWith(endpoint))
  }

  stop() {
    this.held?.release()
    this.server.closeAllConnections()
    return new Promise((resolve) => this.server.close(resolve))
  }
}
