#!/usr/bin/env bash
# Time from exec to the page's first paint and the memory of the program with its web-view
# helpers, median of several runs on a private X server.
#   bench/startup.sh [runs]        (builds into build/bench first)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="${CORVELLAN_BENCH_BUILD:-$root/build/bench}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVELLAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" --target corvellan startup_measure -j "${CORVELLAN_JOBS:-$(nproc)}" >/dev/null
"$dir/bench/startup_measure" "$dir/corvellan" "${1:-7}"
