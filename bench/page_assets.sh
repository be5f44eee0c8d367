#!/usr/bin/env bash
# The embedded page's sizes by kind (script, stylesheet, fonts, images, page shell), raw and as
# Brotli streams, from a fresh build of the page.
#   bench/page_assets.sh        (builds into build/bench first)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="${CORVELLAN_BENCH_BUILD:-$root/build/bench}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target corvellan_shell_assets page_assets -j "${CORVELLAN_JOBS:-$(nproc)}" >/dev/null
"$dir/bench/page_assets" "$dir/dist"
