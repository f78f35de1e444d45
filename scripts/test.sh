#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

build="$root/build/asan"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON >/dev/null
cmake --build "$build"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j2

# Page tests: the real page in Debian's Chromium against the browser host.
if [ -x tests/page/run.sh ]; then
  tests/page/run.sh "$build"
fi

# A short fuzzing run of the subtitle readers and writers and of what crosses the bridge.
bash scripts/fuzz.sh "${CORVANE_FUZZ_SECONDS:-60}"

# The Windows build: dependencies cross-built from Debian's sources (cached), the
# programs, and their tests under Wine.
bash scripts/windows.sh --test

# The Debian package: built from a copy of the tree, checked, installed, run, purged.
bash tests/package/run.sh
