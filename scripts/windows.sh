#!/usr/bin/env bash
# Builds Corvane for Windows (x86_64-w64-mingw32) on Debian 12: the dependencies from
# Debian's source packages into a prefix cached by their exact versions, FFmpeg's
# programs and libraries, Corvane's programs and unit tests into build/windows/bin/,
# and the installer. `--deps [NAME ...]` builds the dependencies alone (or those
# named); `--test` builds what the Windows tests need (WIN_TEST_DEPS) and runs them
# under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
windows_dir="$root/windows"
cd "$root"

mode=all
only=()
case "${1:-}" in
  --deps) mode=deps; only=("${@:2}") ;;
  --test) mode=test ;;
  "") ;;
  *) echo "usage: scripts/windows.sh [--deps [NAME ...]|--test]" >&2; exit 2 ;;
esac

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine nsis nasm meson ninja-build
  cmake pkg-config dpkg-dev make python3 xvfb xauth autoconf automake libtool unicode-data gperf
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

deps=("${WIN_DEPS[@]}")
[ "$mode" = test ] && deps=("${WIN_TEST_DEPS[@]}")
[ ${#only[@]} -gt 0 ] && deps=("${only[@]}")

# 1. The sources, newest versions the archive hands out; the prefix is named after
# them (after all of them, whichever are built now, so every mode shares one prefix).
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
for dep in "${deps[@]}"; do
  recipe="$(declare -f "build_$dep" | sha256sum | cut -c1-16)"
  if [ "$(cat "$prefix/.stamps/$dep" 2>/dev/null)" = "$recipe" ]; then continue; fi
  stamp "building $dep"
  work="$cache/work/$dep"
  rm -rf "$work"
  mkdir -p "$work"
  src="${dep_src[$dep]}"
  # The recipe runs as a command of its own: bash ignores set -e inside a subshell
  # whose status is tested (if, ||, &&), which would hide a failing step.
  set +e
  (
    set -e
    renice -n 19 "$BASHPID" >/dev/null
    build_"$dep"
  )
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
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

# FFmpeg beside the programs (which carry the compiler's runtime inside), with the
# runtime its DLLs need.
if [ -f "$prefix/bin/ffmpeg.exe" ]; then
  cp -u "$prefix"/bin/ffmpeg.exe "$prefix"/bin/ffprobe.exe "$prefix"/bin/*.dll "$bin/"
  cp -u "/usr/$win_host/lib/libwinpthread-1.dll" "$bin/"
fi
stamp "programs in $bin"

# 4. The installer, with the licences and where the sources come from.
version="$(sed -n 's/^project(corvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
licences="$out/licences"
rm -rf "$licences"
mkdir -p "$licences"
cp LICENSE "$licences/LICENSE"
if [ -d "$prefix/share/ffmpeg-licence" ]; then cp -r "$prefix/share/ffmpeg-licence" "$licences/ffmpeg"; fi
{
  echo "Corvane $version for Windows was cross-built on Debian 12 from these Debian source packages"
  echo "(each one: apt-get source NAME=VERSION, or https://deb.debian.org/debian/pool/main/):"
  echo
  cat "$prefix/versions.txt"
  echo
  echo "ffmpeg.exe, ffprobe.exe and their DLLs are FFmpeg (GPL version 2 or later, with x264 and"
  echo "libass), built from Debian's ffmpeg source; licence texts in the ffmpeg folder."
} | sed 's/$/\r/' >"$licences/SOURCES.txt"
installer="$out/corvane-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DBIN="$bin" -DLICENCES="$licences" -DOUTFILE="$installer" \
  "$windows_dir/installer.nsi" >"$out/makensis.log" 2>&1 || { cat "$out/makensis.log" >&2; exit 1; }
stamp "installer $installer"

[ "$mode" = test ] || exit 0
bash "$root/tests/windows/run.sh" "$out"
stamp "windows tests passed"
