#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: tests/windows/run.sh BUILD_DIR
# (BUILD_DIR is build/windows, whose bin/ scripts/windows.sh filled).
set -euo pipefail
out="$(cd "$1" && pwd)"
bin="$out/bin"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/corvane/windows"

# One Wine prefix, made once and kept with the dependency cache; no Mono or Gecko, and
# no menu entries on the Linux desktop for the Start-menu entries the installer makes.
export WINEPREFIX="$cache/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=win64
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

# The installer: silently installed for this user, the programs run from there, then
# silently uninstalled with nothing left (folder, Start-menu entry, registry key).
version="$(sed -n 's/^project(corvane VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"
installer="$out/corvane-$version-setup.exe"
echo "windows tests: installer $(basename "$installer")"
winpath() { wine cmd /c echo "$1" 2>/dev/null | tr -d '\r' | { read -r p; winepath -u "$p"; }; }
appdir="$(winpath '%LOCALAPPDATA%')/Programs/Corvane"
menu="$(winpath '%APPDATA%')/Microsoft/Windows/Start Menu/Programs/Corvane"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane'
rm -rf "$appdir"
timeout 300 wine "$installer" /S
wineserver -w
fail() { echo "windows tests: $*" >&2; exit 1; }
[ -f "$appdir/uninstall.exe" ] || fail "not installed into $appdir"
[ -f "$appdir/licences/LICENSE" ] && [ -f "$appdir/licences/SOURCES.txt" ] || fail "licences missing"
[ ! -e "$appdir/corvane-windows-tests.exe" ] || fail "the test program was installed"
[ -f "$menu/卸载 Corvane.lnk" ] || fail "no Start-menu entry"
wine reg query "$key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "$version" || fail "no uninstall entry"
if [ -f "$appdir/corvane-cli.exe" ]; then
  got="$(timeout 60 wine "$appdir/corvane-cli.exe" --version | tr -d '\r')"
  [ "$got" = "corvane-cli $version" ] || fail "corvane-cli --version said: $got"
fi
if [ -f "$appdir/ffmpeg.exe" ]; then
  timeout 60 wine "$appdir/ffmpeg.exe" -hide_banner -version | head -n1 | grep -q "^ffmpeg version" || fail "ffmpeg.exe does not run"
  [ -f "$appdir/licences/ffmpeg/COPYING.GPLv2" ] || fail "FFmpeg's licence missing"
fi
timeout 300 wine "$appdir/uninstall.exe" /S
wineserver -w
[ ! -e "$appdir" ] || fail "uninstall left $appdir: $(ls -A "$appdir")"
[ ! -e "$menu" ] || fail "uninstall left the Start-menu folder"
if wine reg query "$key" >/dev/null 2>&1; then fail "uninstall left the registry key"; fi
echo "windows tests: installer installed, ran and uninstalled cleanly"
