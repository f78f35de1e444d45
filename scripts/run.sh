#!/usr/bin/env bash
# Builds Corvane and runs its main job: the desktop window where a display exists,
# otherwise a demonstration through the command-line host on a generated folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh >&2
build="$root/build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF >/dev/null
cmake --build "$build" >&2

if [ -x "$build/hosts/desktop/corvane" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$build/hosts/desktop/corvane"
fi
[ -x "$build/hosts/desktop/corvane" ] && echo "没有图形显示，改为命令行演示 / no display: running the command-line demonstration" >&2
exec bash scripts/demo.sh "$build/corvane-cli"
