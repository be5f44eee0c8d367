# Shared by the run and test scripts: dependencies, the page's packages and the CMake builds.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# CORVELLAN_JOBS caps the parallel compile and test jobs (default: one per core).
jobs=${CORVELLAN_JOBS:-$(nproc)}

install_dependencies() {
  "$root/scripts/install-deps"
  # The page's packages come from the committed lock; reinstalled only when the lock changed.
  if [ -f "$root/web/package-lock.json" ]; then
    if ! cmp -s "$root/web/package-lock.json" "$root/web/node_modules/.corvellan-lock" 2>/dev/null; then
      (cd "$root/web" && npm ci --no-audit --no-fund)
      cp "$root/web/package-lock.json" "$root/web/node_modules/.corvellan-lock"
    fi
  fi
  # The end-to-end harness's packages, the same way.
  if [ -f "$root/tests/e2e/package-lock.json" ]; then
    if ! cmp -s "$root/tests/e2e/package-lock.json" "$root/tests/e2e/node_modules/.corvellan-lock" 2>/dev/null; then
      (cd "$root/tests/e2e" && npm ci --no-audit --no-fund)
      cp "$root/tests/e2e/package-lock.json" "$root/tests/e2e/node_modules/.corvellan-lock"
    fi
  fi
}

# build <folder> [cmake options...]
build() {
  local dir="$root/build/$1"
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# The fuzz build: every harness of tests/fuzz under libFuzzer, ASan and UBSan, with Debian's clang.
fuzz_build() {
  local dir="$root/build/fuzz"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DCORVELLAN_FUZZ=ON \
    -DCORVELLAN_BUILD_SHELL=OFF -DCORVELLAN_BUILD_TESTS=OFF -DCORVELLAN_BUILD_BENCH=OFF "$@" >/dev/null
  # Only the harnesses and the libraries they link.
  cmake --build "$dir" -j "$jobs" --target corvellan_fuzz
}
