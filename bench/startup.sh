#!/usr/bin/env bash
# Start-up of Corvellan beside a minimal WebKitGTK program of our own (sandbox on and off), started
# alternately on one private X server and session bus: exec -> load-finished, exec -> the first frame
# with the page's script-made content, RSS and distinct physical pages of the whole process tree.
# Prints every run, the medians and Corvellan's ratios, with the machine's load before and after.
#   bench/startup.sh [rounds] [settle-ms]        (builds into build/bench first; run as root to read
#                                                 the physical pages)
# The environment reaches every program alike: WEBKIT_DISABLE_COMPOSITING_MODE=1 bench/startup.sh
# measures them all without the engine's GL compositing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="${CORVELLAN_BENCH_BUILD:-$root/build/bench}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target corvellan startup_measure startup_reference -j "${CORVELLAN_JOBS:-$(nproc)}" >/dev/null
echo "load before: $(uptime)"
"$dir/bench/startup_measure" "$dir/corvellan" "$dir/bench/startup_reference" "${1:-9}" "${2:-2000}" "$dir/dist"
echo "load after:  $(uptime)"
