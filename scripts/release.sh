# Shared by the package and per-user install scripts (sourced after common.sh): the release build
# whose install rules they run.

# release_build <folder> [cmake options...]: configures a release build, without the test hooks
# whatever the options or the folder's cache say, and builds what the install rules take.
release_build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVELLAN_BUILD_TESTS=OFF -DCORVELLAN_BUILD_BENCH=OFF "$@" -DCORVELLAN_TEST_HOOKS=OFF >/dev/null
  cmake --build "$dir" -j "$jobs" --target corvellan corvellan_install_files
}
