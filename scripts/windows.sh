#!/usr/bin/env bash
# Builds Corvane for Windows (x86_64-w64-mingw32) on Debian 12: the dependencies from
# Debian's source packages into a prefix cached by their exact versions, FFmpeg's
# programs and libraries, Corvane's programs and unit tests into build/windows/bin/,
# and the installer. `--deps` stops after the dependencies; `--test` also runs the
# Windows tests under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
windows_dir="$root/windows"
cd "$root"

mode=all
case "${1:-}" in
  --deps) mode=deps ;;
  --test) mode=test ;;
  "") ;;
  *) echo "usage: scripts/windows.sh [--deps|--test]" >&2; exit 2 ;;
esac

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine nsis nasm meson ninja-build
  cmake pkg-config dpkg-dev make python3 xvfb xauth
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then missing+=("$p"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "windows: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cache="${XDG_CACHE_HOME:-$HOME/.cache}/corvane/windows"
mkdir -p "$cache/src"
# shellcheck source=../windows/sources.sh
source "$windows_dir/sources.sh"
# shellcheck source=../windows/deps.sh
source "$windows_dir/deps.sh"

started=$SECONDS
stamp() { printf 'windows: [%4ds] %s\n' $((SECONDS - started)) "$*"; }

# 1. The sources, newest versions the archive hands out; the prefix is named after them.
win_apt_update
declare -A dep_src
versions=""
for dep in "${WIN_DEPS[@]}"; do
  version="" dir=""
  read -r version dir < <(win_fetch_source "$dep" "$cache/src")
  [ -n "${dir:-}" ] || exit 1
  dep_src[$dep]="$dir"
  versions+="$dep $version"$'\n'
done
toolchain="$($win_host-gcc-posix -dumpfullversion) $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)"
key="$(printf "%s%s\n" "$(sort <<<"$versions")" "$toolchain" | sha256sum | cut -c1-16)"
prefix="$cache/deps-$key"
mkdir -p "$prefix/.stamps" "$prefix/include" "$prefix/lib"
printf '%s' "$versions" >"$prefix/versions.txt"
win_env
win_meson_cross
stamp "sources ready; prefix $prefix"

# 2. Each dependency, unless this prefix holds it built by the same recipe.
for dep in "${WIN_DEPS[@]}"; do
  recipe="$(declare -f "build_$dep" | sha256sum | cut -c1-16)"
  if [ "$(cat "$prefix/.stamps/$dep" 2>/dev/null)" = "$recipe" ]; then continue; fi
  stamp "building $dep"
  work="$cache/work/$dep"
  rm -rf "$work"
  mkdir -p "$work"
  src="${dep_src[$dep]}"
  if ! (renice -n 19 "$BASHPID" >/dev/null && set -e && build_"$dep"); then
    echo "windows: building $dep failed (logs in $work)" >&2
    exit 1
  fi
  echo "$recipe" >"$prefix/.stamps/$dep"
  rm -rf "$work"
done
stamp "dependencies ready"
[ "$mode" = deps ] && exit 0

# 3. Corvane.
out="$root/build/windows"
bin="$out/bin"
mkdir -p "$bin"
cmake -S . -B "$out/cmake" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$windows_dir/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" -DCORVANE_WINDOWS_BIN="$bin" >/dev/null
nice -n 19 cmake --build "$out/cmake" -j "$win_jobs"
stamp "corvane built"

# FFmpeg and the compiler's runtime beside the programs.
cp -u "$prefix"/bin/ffmpeg.exe "$prefix"/bin/ffprobe.exe "$prefix"/bin/*.dll "$bin/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do
  cp -u "$(dirname "$($win_host-gcc-posix -print-libgcc-file-name)")/$dll" "$bin/"
done
cp -u "/usr/$win_host/lib/libwinpthread-1.dll" "$bin/"
stamp "programs in $bin"

[ "$mode" = test ] || exit 0
bash "$root/tests/windows/run.sh" "$out"
stamp "windows tests passed"
