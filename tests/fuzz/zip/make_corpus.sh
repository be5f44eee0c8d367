#!/usr/bin/env bash
# Remakes the seed corpora of the zip and zip_decoders harnesses: one small archive per method
# (zip for stored and Deflate, 7z for Deflate64, BZIP2, LZMA and XZ, the zstd tool and a few lines
# of Python for a Zstandard entry, which neither archiver writes), a streamed archive with data
# descriptors, a ZIP64 one and an encrypted one; then each entry's compressed bytes alone, in the
# zip_decoders layout (method index, recorded size, stream). Needs zip, p7zip-full, zstd and python3.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out="$here/corpus" raw="$here/../zip_decoders/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$raw" "$work/in"
cd "$work/in"

# Text that compresses, with a repeat 39 KiB back: Deflate64 reaches it, plain Deflate cannot.
seq 1 2000 >numbers.txt
{ cat numbers.txt; head -c 30000 /dev/zero | tr '\0' x; cat numbers.txt; } >far.txt
printf 'Bonjour à tous\n' >bonjour.txt
mkdir -p bin && printf 'MZ\x90\x00\x03' >bin/ffmpeg.exe

rm -f "$out"/*.zip
zip -q -0 "$out/stored.zip" bonjour.txt bin/ffmpeg.exe
zip -q -9 "$out/deflate.zip" numbers.txt bonjour.txt
for method in Deflate64 BZip2 LZMA XZ; do 7z a -bd -tzip -mm=$method "$out/$(echo $method | tr A-Z a-z).zip" far.txt >/dev/null; done
cat bonjour.txt | zip -q - - >"$out/streamed.zip"
zip -q -fz "$out/zip64.zip" bonjour.txt
7z a -bd -tzip -pword "$out/encrypted.zip" bonjour.txt >/dev/null
zstd -q -19 -c numbers.txt >numbers.zst
python3 - "$out/zstd.zip" numbers.txt numbers.zst <<'PY'
import struct, sys, zlib
path, plain, packed = sys.argv[1], open(sys.argv[2], 'rb').read(), open(sys.argv[3], 'rb').read()
name, crc = b'numbers.txt', zlib.crc32(plain)
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 63, 0, 93, 0, 0, crc, len(packed), len(plain), len(name), 0) + name
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 63, 63, 0, 93, 0, 0, crc, len(packed), len(plain),
                      len(name), 0, 0, 0, 0, 0, 0) + name
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(local) + len(packed), 0)
open(path, 'wb').write(local + packed + central + end)
PY

# The harness's method order: stored, Deflate, Deflate64, BZIP2, LZMA, Zstandard, XZ.
rm -f "$raw"/*.raw
python3 - "$raw" "$out"/*.zip <<'PY'
import struct, sys
order = {0: 0, 8: 1, 9: 2, 12: 3, 14: 4, 93: 5, 95: 6}
for path in sys.argv[2:]:
    data = open(path, 'rb').read()
    if struct.unpack_from('<I', data)[0] != 0x04034b50: continue
    flags, method = struct.unpack_from('<HH', data, 6)
    packed, plain, name_length, extra_length = struct.unpack_from('<IIHH', data, 18)
    if method not in order or flags & 1 or flags & 8 or packed == 0xffffffff: continue
    start = 30 + name_length + extra_length
    name = path.rsplit('/', 1)[1][:-4]
    with open(f'{sys.argv[1]}/{name}.raw', 'wb') as f:
        f.write(bytes([order[method]]) + struct.pack('<Q', plain) + data[start:start + packed])
PY
ls -l "$out" "$raw"
