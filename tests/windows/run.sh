#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: tests/windows/run.sh BUILD_DIR
# (BUILD_DIR is build/windows, whose bin/ scripts/windows.sh filled).
set -euo pipefail
out="$(cd "$1" && pwd)"
bin="$out/bin"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/corvane/windows"

# One Wine prefix, made once and kept with the dependency cache; no Mono or Gecko.
export WINEPREFIX="$cache/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows tests: making the Wine prefix"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

# The recycle bin under Wine is the desktop's trash of this run's own data folder.
work="$(mktemp -d)"
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_DATA_HOME"
export CORVANE_TEST_TRASH_FILES="Z:${XDG_DATA_HOME//\//\\}\\Trash\\files"

echo "windows tests: unit tests under Wine"
timeout 600 wine "$bin/corvane-windows-tests.exe" --gtest_brief=1
