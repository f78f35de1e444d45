#!/usr/bin/env bash
# Page tests: the real page in Debian's Chromium against corvane-webhost and the real backend.
# Usage: tests/page/run.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)"

if [ ! -x "$build/hosts/webhost/corvane-webhost" ]; then
  echo "page tests: $build/hosts/webhost/corvane-webhost is missing" >&2
  exit 1
fi
if [ ! -d "$here/node_modules/playwright-core" ]; then
  (cd "$here" && npm install --no-audit --no-fund --silent)
fi

export CORVANE_BUILD_DIR="$build"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$here"
exec node --test --test-concurrency=1 page.test.js
