#!/usr/bin/env bash
# Draws the application icon (a subtitle card) at every size the configuration and the installers
# name, and the 16-pixel raw RGBA image that becomes the default window icon. Run by hand when the
# artwork changes; the results are committed. Needs ImageMagick and python3.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

draw() { # size output
  local s=$1
  convert -size 512x512 xc:none \
    -fill '#7c5cff' -draw 'roundrectangle 24,64 488,448 72,72' \
    -fill '#ffffff' -draw 'roundrectangle 112,316 400,364 24,24' \
    -fill '#d9d0ff' -draw 'roundrectangle 160,220 352,268 24,24' \
    -filter Lanczos -resize "${s}x${s}" -define png:exclude-chunks=date,time -strip "PNG32:$2"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for s in 16 32 64 128 256 512; do draw "$s" "$tmp/$s.png"; done
cp "$tmp/32.png" 32x32.png
cp "$tmp/128.png" 128x128.png
cp "$tmp/256.png" 128x128@2x.png
cp "$tmp/16.png" 16x16.png
# Windows icon group: 16, 32 and 128 as 32-bit bitmaps, 256 as PNG.
convert "$tmp/16.png" "$tmp/32.png" "$tmp/128.png" "$tmp/256.png" icon.ico
# The default window icon: the same 16-pixel pixels, raw RGBA from the top row down.
convert "$tmp/16.png" -depth 8 RGBA:16x16.rgba
# macOS icon: PNG entries under their type codes.
python3 - "$tmp" <<'PY'
import struct, sys
tmp = sys.argv[1]
entries = [(b'icp4', 16), (b'icp5', 32), (b'ic07', 128), (b'ic08', 256), (b'ic09', 512)]
body = b''
for code, size in entries:
    data = open(f'{tmp}/{size}.png', 'rb').read()
    body += code + struct.pack('>I', len(data) + 8) + data
open('icon.icns', 'wb').write(b'icns' + struct.pack('>I', len(body) + 8) + body)
PY
