#!/usr/bin/env bash
# Peak resident memory of an FFmpeg installation from a server on 127.0.0.1, with and without an
# announced length, against the archive's size.
#   bench/install_memory.sh [archive megabytes]     (builds into build/bench first)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="${CORVELLAN_BENCH_BUILD:-$root/build/bench}"
# The archive server and the ZIP writer come with the test support.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVELLAN_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" --target install_memory -j "${CORVELLAN_JOBS:-$(nproc)}" >/dev/null
"$dir/bench/install_memory" "${1:-80}"
