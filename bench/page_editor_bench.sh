#!/usr/bin/env bash
# Times the subtitle editor tab on 20,000 and 100,000 cues in Debian's Chromium against
# a Release corvane-webhost (built in build/bench-release unless --host is given).
#   bash bench/page_editor_bench.sh [--host PATH] [--cues 20000,100000] [--page DIR] [--timeout S]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host=""
rest=()
while [ $# -gt 0 ]; do
  case "$1" in
    --host) host="$2"; shift 2 ;;
    *) rest+=("$1"); shift ;;
  esac
done
if [ -z "$host" ]; then
  build="$root/build/bench-release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF >/dev/null
  ninja -C "$build" -j2 corvane-webhost >/dev/null
  host="$build/hosts/webhost/corvane-webhost"
fi
if [ ! -d "$root/tests/page/node_modules/playwright-core" ]; then
  (cd "$root/tests/page" && npm install --no-audit --no-fund --silent)
fi
exec node "$root/bench/page_editor_bench.js" --host "$host" "${rest[@]}"
