#!/usr/bin/env bash
# The real program under a virtual display: one visible window "Corvane" of 800 x 720
# that cannot be resized, and a clean end when the window is closed.
set -euo pipefail
corvane="$1"
close_window="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" "$corvane" >"$work/out" 2>&1 &
pid=$!
fail() {
  echo "FAIL: $*"
  cat "$work/out"
  kill "$pid" 2>/dev/null || true
  exit 1
}

wid="$(timeout 60 xdotool search --sync --onlyvisible --name '^Corvane$' | head -n1)" || fail "no window named Corvane"
info="$(xwininfo -id "$wid")"
width="$(awk '/Width:/ {print $2}' <<<"$info")"
height="$(awk '/Height:/ {print $2}' <<<"$info")"
[ "$width" = 800 ] && [ "$height" = 720 ] || fail "window is ${width}x${height}, expected 800x720"

hints="$(xprop -id "$wid" WM_NORMAL_HINTS)"
grep -q "minimum size: 800 by 720" <<<"$hints" || fail "minimum size hint missing: $hints"
grep -q "maximum size: 800 by 720" <<<"$hints" || fail "window can be resized: $hints"

"$close_window" "$wid"
for _ in $(seq 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$pid" 2>/dev/null && fail "still running after the window was closed"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "exit status $status"
grep -q "X Window System error" "$work/out" && fail "X error at close"
echo "ok: window ${width}x${height}, fixed size, closed cleanly"
