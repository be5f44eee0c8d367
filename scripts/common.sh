# Shared by the run and test scripts: dependencies, the page's packages and the CMake builds.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# CORVELLAN_JOBS caps the parallel compile and test jobs (default: one per core).
jobs=${CORVELLAN_JOBS:-$(nproc)}

# install_node_packages <folder>: the folder's packages from its committed lock, reinstalled only
# when the lock changed since the last install.
install_node_packages() {
  local folder="$root/$1"
  [ -f "$folder/package-lock.json" ] || return 0
  if ! cmp -s "$folder/package-lock.json" "$folder/node_modules/.corvellan-lock" 2>/dev/null; then
    (cd "$folder" && npm ci --no-audit --no-fund)
    cp "$folder/package-lock.json" "$folder/node_modules/.corvellan-lock"
  fi
}

install_dependencies() {
  "$root/scripts/install-deps"
  # The page's packages, then the end-to-end harness's.
  install_node_packages web
  install_node_packages tests/e2e
}

# ccache, where it is installed, compiles again only what changed since any earlier build, in this
# checkout or another one at the same place; without it every build compiles everything. Paths
# under the checkout are hashed relative to it.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
fi
compiler_launcher() {
  if command -v ccache >/dev/null; then
    echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  else
    # Clears a launcher that an earlier configuration may have kept.
    echo "-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER="
  fi
}

# build <folder> [cmake options...]
build() {
  local dir="$root/build/$1"
  shift
  # shellcheck disable=SC2046
  cmake -S "$root" -B "$dir" -G Ninja $(compiler_launcher) "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# The fuzz build: every harness of tests/fuzz under libFuzzer, ASan and UBSan, with Debian's clang.
fuzz_build() {
  local dir="$root/build/fuzz"
  # shellcheck disable=SC2046
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(compiler_launcher) \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DCORVELLAN_FUZZ=ON \
    -DCORVELLAN_BUILD_SHELL=OFF -DCORVELLAN_BUILD_TESTS=OFF -DCORVELLAN_BUILD_BENCH=OFF "$@" >/dev/null
  # Only the harnesses and the libraries they link.
  cmake --build "$dir" -j "$jobs" --target corvellan_fuzz
}
