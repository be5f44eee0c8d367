#!/usr/bin/env bash
# Peak resident memory of downloading and verifying an update package over HTTPS from 127.0.0.1: a
# large package against a tiny one, with both signature algorithms.
#   bench/update_download_memory.sh [package megabytes]     (builds into build/bench first)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="${CORVELLAN_BENCH_BUILD:-$root/build/bench}"
# The HTTPS server, the test CA and the minisign signing come with the test support.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVELLAN_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" --target update_download_memory -j "${CORVELLAN_JOBS:-$(nproc)}" >/dev/null
megabytes="${1:-200}"
for signature in prehashed legacy; do
  echo "tiny ($signature):  $("$dir/bench/update_download_memory" 1024 $signature)"
  echo "large ($signature): $("$dir/bench/update_download_memory" $((megabytes * 1024 * 1024)) $signature)"
done
