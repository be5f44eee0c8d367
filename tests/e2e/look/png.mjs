// Reads the 8-bit RGB(A) PNG files that WebDriver screenshots are, far enough to compare pixels.
import { inflateSync } from 'node:zlib'

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])

function paeth(a, b, c) {
  const p = a + b - c
  const pa = Math.abs(p - a)
  const pb = Math.abs(p - b)
  const pc = Math.abs(p - c)
  if (pa <= pb && pa <= pc) return a
  return pb <= pc ? b : c
}

// { width, height, channels, pixels } with the rows unfiltered, `channels` bytes a pixel.
export function decodePng(bytes) {
  if (!bytes.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG file')
  let offset = 8
  let header
  const data = []
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset)
    const type = bytes.toString('latin1', offset + 4, offset + 8)
    const body = bytes.subarray(offset + 8, offset + 8 + length)
    if (type === 'IHDR') {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9], interlace: body[12] }
    } else if (type === 'IDAT') data.push(body)
    else if (type === 'IEND') break
    offset += 12 + length
  }
  const channels = { 2: 3, 6: 4 }[header?.colour]
  if (!channels || header.depth !== 8 || header.interlace !== 0) throw new Error(`unsupported PNG layout ${JSON.stringify(header)}`)
  const { width, height } = header
  const raw = inflateSync(Buffer.concat(data))
  const stride = width * channels
  const pixels = Buffer.alloc(stride * height)
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1))
    const out = y * stride
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? pixels[out + x - channels] : 0
      const up = y > 0 ? pixels[out - stride + x] : 0
      const upLeft = y > 0 && x >= channels ? pixels[out - stride + x - channels] : 0
      const predictor = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter]
      if (predictor === undefined) throw new Error(`unknown PNG filter ${filter}`)
      pixels[out + x] = (line[x] + predictor) & 0xff
    }
  }
  return { width, height, channels, pixels }
}

// How many distinct colours the picture holds, counting up to `cap`.
export function distinctColours(image, cap = 1000) {
  const seen = new Set()
  const { pixels, channels } = image
  for (let i = 0; i < pixels.length && seen.size < cap; i += channels)
    seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2])
  return seen.size
}

// The share (0 to 1) of pixels whose colour differs between two pictures of the same size.
export function differingShare(a, b) {
  if (a.width !== b.width || a.height !== b.height) return 1
  let differing = 0
  for (let i = 0, j = 0; i < a.pixels.length; i += a.channels, j += b.channels)
    if (a.pixels[i] !== b.pixels[j] || a.pixels[i + 1] !== b.pixels[j + 1] || a.pixels[i + 2] !== b.pixels[j + 2]) differing++
  return differing / (a.width * a.height)
}

// The largest and the mean difference of the colour channels of two pictures of the same size,
// within the rectangle { x, y, width, height }.
export function channelDifference(a, b, rect) {
  let largest = 0
  let sum = 0
  for (let y = rect.y; y < rect.y + rect.height; y++) {
    for (let x = rect.x; x < rect.x + rect.width; x++) {
      const i = (y * a.width + x) * a.channels
      const j = (y * b.width + x) * b.channels
      for (let c = 0; c < 3; c++) {
        const d = Math.abs(a.pixels[i + c] - b.pixels[j + c])
        largest = Math.max(largest, d)
        sum += d
      }
    }
  }
  return { largest, mean: sum / (rect.width * rect.height * 3) }
}
