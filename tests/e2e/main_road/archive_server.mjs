// Serves an FFmpeg release archive on 127.0.0.1, made with zip at test time around an `ffmpeg`
// script that runs the real one, and holds each download until the test lets it go, so that the
// gate's installing screen is seen while it lasts.
import { execFile } from 'node:child_process'
import { createHash } from 'node:crypto'
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises'
import { createServer } from 'node:http'
import { join } from 'node:path'
import { promisify } from 'node:util'

const run = promisify(execFile)
export const ARCHIVE_PATH = '/ffmpeg/builds/ffmpeg-release-essentials.zip'

export class ArchiveServer {
  // `folder`: where the archive is made; `realFfmpeg`: the executable the archived script runs.
  static async start(folder, realFfmpeg) {
    const tree = join(folder, 'tree')
    const bin = join(tree, 'ffmpeg-7.1-essentials_build', 'bin')
    await mkdir(bin, { recursive: true })
    await writeFile(join(tree, 'ffmpeg-7.1-essentials_build', 'README.txt'), 'FFmpeg essentials build\n')
    await writeFile(join(bin, 'ffmpeg'), `#!/bin/sh\nexec ${realFfmpeg} "$@"\n`)
    await chmod(join(bin, 'ffmpeg'), 0o755)
    const archive = join(folder, 'ffmpeg-release-essentials.zip')
    await run('zip', ['-q', '-r', archive, 'ffmpeg-7.1-essentials_build'], { cwd: tree })
    const server = new ArchiveServer(await readFile(archive))
    await new Promise((resolve) => server.server.listen(0, '127.0.0.1', resolve))
    server.url = `http://127.0.0.1:${server.server.address().port}${ARCHIVE_PATH}`
    return server
  }

  constructor(bytes) {
    this.bytes = bytes
    this.digest = createHash('sha256').update(bytes).digest('hex')
    this.downloads = 0
    this.#hold()
    this.server = createServer(async (request, answer) => {
      if (request.url !== ARCHIVE_PATH) {
        answer.writeHead(404).end()
        return
      }
      this.downloads++
      this.#arrived()
      await this.released
      answer.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': this.bytes.length })
      answer.end(this.bytes)
    })
  }

  #hold() {
    this.arrived = new Promise((resolve) => (this.#arrived = resolve))
    this.released = new Promise((resolve) => (this.release = resolve))
  }

  #arrived

  stop() {
    this.release()
    this.server.closeAllConnections()
    return new Promise((resolve) => this.server.close(resolve))
  }
}
