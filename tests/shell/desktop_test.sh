#!/usr/bin/env bash
# The real program under a virtual display: one visible window "Corvane" of 800 x 720
# with that as its minimum, which can be enlarged, a clean end when the window is
# closed, and the enlarged size again at the next start.
set -euo pipefail
corvane="$1"
close_window="$2"
work="$(mktemp -d)"
# WebKit's helper processes outlive the window by a moment and may still be writing
# their shader cache, so removal is tried again before giving up on it.
cleanup() {
  for _ in $(seq 20); do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.5
  done
  echo "warning: could not remove $work" >&2
  return 0
}
trap cleanup EXIT

start() {
  XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" "$corvane" >"$work/out" 2>&1 &
  pid=$!
}
fail() {
  echo "FAIL: $*"
  cat "$work/out"
  kill "$pid" 2>/dev/null || true
  exit 1
}
size() {
  local info
  info="$(xwininfo -id "$wid")"
  echo "$(awk '/Width:/ {print $2}' <<<"$info")x$(awk '/Height:/ {print $2}' <<<"$info")"
}
# Waits up to 10 s for the window to take a size.
expect_size() {
  for _ in $(seq 50); do
    [ "$(size)" = "$1" ] && return 0
    sleep 0.2
  done
  fail "window is $(size), expected $1${2:+ ($2)}"
}
close_and_wait() {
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
  return 0
}

start
wid="$(timeout 60 xdotool search --sync --onlyvisible --name '^Corvane$' | head -n1)" || fail "no window named Corvane"
expect_size 800x720 "first start"

hints="$(xprop -id "$wid" WM_NORMAL_HINTS)"
grep -q "minimum size: 800 by 720" <<<"$hints" || fail "minimum size hint missing: $hints"
grep -q "maximum size" <<<"$hints" && fail "window has a maximum size: $hints"

xdotool windowsize "$wid" 1000 840
expect_size 1000x840 "enlarged"
xdotool windowsize "$wid" 600 500
expect_size 800x720 "not below the minimum"
xdotool windowsize "$wid" 1000 840
expect_size 1000x840 "enlarged again"
# Let the page finish loading, so closing asks it (an idle page says yes at once).
sleep 2
close_and_wait

start
# A window that goes while the search looks at it makes one search fail: ask again.
wid=""
for _ in $(seq 60); do
  wid="$(timeout 5 xdotool search --onlyvisible --name '^Corvane$' 2>/dev/null | head -n1)" || true
  [ -n "$wid" ] && break
  sleep 1
done
[ -n "$wid" ] || fail "no window at the second start"
expect_size 1000x840 "second start"
close_and_wait
echo "ok: window 800x720 at least, enlarged to 1000x840 and reopened at that size, closed cleanly"
