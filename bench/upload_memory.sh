#!/usr/bin/env bash
# Peak resident memory of a transcription upload of a large generated file against a tiny one; the
# two stay within a few MB of each other because the file is streamed from disk.
#   bench/upload_memory.sh [large file megabytes]     (builds into build/bench first)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="${CORVELLAN_BENCH_BUILD:-$root/build/bench}"
# The scripted service comes with the test support.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVELLAN_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" --target upload_memory -j "${CORVELLAN_JOBS:-$(nproc)}" >/dev/null
megabytes="${1:-512}"
echo "tiny:  $("$dir/bench/upload_memory" 1024)"
echo "large: $("$dir/bench/upload_memory" $((megabytes * 1024 * 1024)))"
