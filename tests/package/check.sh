#!/usr/bin/env bash
# The built package as a user gets it: checked by lintian and the desktop and AppStream
# validators, installed into this machine, run from the installed files (the
# command-line host on a small folder made here, the window under Xvfb), then purged,
# leaving nothing behind. DIR holds the .deb and .changes that run.sh built.
# Installing needs root (CI runs as root); elsewhere sudo -n is tried.
set -euo pipefail
work="$(cd "$1" && pwd)"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
arch="$(dpkg --print-architecture)"
deb="$work/corvane_${version}_${arch}.deb"
changes="$work/corvane_${version}_${arch}.changes"

installed=""
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo -n"; fi
cleanup() {
  if [ -n "$installed" ]; then $SUDO dpkg --purge corvane >/dev/null 2>&1 || true; fi
  rm -rf "$work/home" "$work/run" "$work/in" "$work/out" "$work/deb"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "package: $*"; }
t0="$(date +%s)"

[ -f "$deb" ] || fail "no $deb"
dpkg-deb -c "$deb" >"$work/contents"
if grep -q 'corvane-webhost' "$work/contents"; then fail "the browser test host is in the package"; fi
for f in usr/bin/corvane usr/bin/corvane-cli; do
  grep -q " \./$f\$" "$work/contents" || fail "$f is not in the package"
done

step "lintian"
# Errors and warnings fail; what remains below them (info, pedantic) is shown.
lintian --fail-on error,warning --display-info --pedantic $([ "$(id -u)" -eq 0 ] && echo --allow-root) "$changes" | tee "$work/lintian.log" ||
  fail "lintian found errors or warnings"

step "desktop-file-validate, appstreamcli validate --no-net"
mkdir "$work/deb"
dpkg-deb -x "$deb" "$work/deb"
desktop-file-validate "$work/deb/usr/share/applications/corvane.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/deb/usr/share/metainfo/io.github.halvora.Corvane.metainfo.xml" ||
  fail "appstreamcli validate"
# The screenshot named there is in the tree, at the path its address ends with.
shot="$(grep -o 'raw.githubusercontent.com/[^<]*' "$work/deb/usr/share/metainfo/io.github.halvora.Corvane.metainfo.xml" |
  cut -d/ -f5-)"
[ -n "$shot" ] && [ -f "$root/$shot" ] || fail "screenshot '$shot' is not in the tree"
for size in 16 22 24 32 36 48 64 72 96 128 192 256 512; do
  png="$work/deb/usr/share/icons/hicolor/${size}x${size}/apps/corvane.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  file "$png" | grep -q "PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done
[ -f "$work/deb/usr/share/icons/hicolor/scalable/apps/corvane.svg" ] || fail "no scalable icon"

if [ -n "$SUDO" ] && ! $SUDO true 2>/dev/null; then
  echo "package: not root and no sudo: built and checked, not installed"
  exit 0
fi

step "installing"
if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q "installed\|config-files"; then
  echo "package: purging a corvane left installed before this test"
  $SUDO dpkg --purge corvane >/dev/null
fi
installed=yes
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "$deb" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  fail "apt-get install"
}
dpkg-query -W -f='${Status}' corvane | grep -q "install ok installed" || fail "not installed"
dpkg -L corvane >"$work/files"

# The installed programs, with a private home so nothing of the user's is touched.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cli=/usr/bin/corvane-cli

step "corvane-cli --version, list"
[ "$("$cli" --version)" = "corvane-cli $version" ] || fail "--version says: $("$cli" --version)"
"$cli" list >"$work/ops"
grep -qx ProcessFiles "$work/ops" || fail "list has no ProcessFiles: $(tr '\n' ' ' <"$work/ops")"

step "corvane-cli mux on a generated folder"
in="$work/in"
out="$work/out"
mkdir -p "$in"
ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440 -t 1 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$in/ep01.mp4"
printf '1\n00:00:00,100 --> 00:00:00,900\n安装后的测试字幕\n' >"$in/ep01.srt"
(cd "$in" && sha256sum ep01.mp4 ep01.srt) >"$work/sums"
status=0
"$cli" mux "$in" "$out" --mkv --sources keep >"$work/mux.log" 2>&1 || status=$?
[ "$status" = 0 ] || {
  cat "$work/mux.log"
  fail "mux exit status $status"
}
(cd "$in" && sha256sum -c --quiet "$work/sums") || fail "a source changed with --sources keep"
outputs=("$out"/*.mkv)
[ "${#outputs[@]}" = 1 ] && [ -f "${outputs[0]}" ] || fail "expected one MKV in $out: $(ls "$out")"
streams="$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "${outputs[0]}" | sort | tr '\n' ' ')"
[ "$streams" = "audio subtitle video " ] || fail "output streams: $streams"

step "manual pages"
for page in corvane corvane-cli; do
  where="$(man -w "$page")" || fail "man -w $page"
  [ "$where" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $where"
  LC_ALL=C.UTF-8 MANWIDTH=100 man "$page" 2>"$work/man.err" >"$work/$page.txt"
  if [ -s "$work/man.err" ]; then fail "man $page: $(cat "$work/man.err")"; fi
done
# Every command, and every flag that mux --help names, is in the page.
for word in call list mux sync --version --help; do
  grep -q -- "$word" "$work/corvane-cli.txt" || fail "corvane-cli(1) does not name $word"
done
for command in mux sync; do
  "$cli" "$command" --help >"$work/help" 2>/dev/null || continue
  for flag in $(grep -o -- '^  --[a-z-]*' "$work/help"); do
    grep -q -- "$flag" "$work/corvane-cli.txt" || fail "corvane-cli(1) does not name $command $flag"
  done
done

step "bash completion"
completion=/usr/share/bash-completion/completions/corvane-cli
bash -c "source $completion; complete -p corvane-cli" | grep -q -- "-F _corvane_cli corvane-cli" ||
  fail "no completion registered"
# Each case: the candidates expected, then the words typed so far (the last one is
# being completed).
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _corvane_cli; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" "$@"
}
expect() {
  local want="$1"
  shift
  local got
  got="$(complete_words "$@" | LC_ALL=C sort | tr '\n' ' ')"
  [ "$got" = "$want" ] || fail "completing '$*': got '$got', expected '$want'"
}
expect "call " corvane-cli ca
expect "--help --version call list mux sync " corvane-cli ""
expect "ProcessFiles " corvane-cli call ProcessF
expect "trash " corvane-cli mux in out --sources t
expect "delete keep trash " corvane-cli mux in out --sources ""
expect "folder full subset " corvane-cli mux in --fonts = ""
expect "auto " corvane-cli mux --sync a
expect "--preset " corvane-cli mux in out --pre
expect "--jobs " corvane-cli mux --jo
expect "--write " corvane-cli sync a.mkv a.srt --w
expect "GB18030 GBK " corvane-cli sync a.mkv a.srt --sub-encoding G
all_ops="$(complete_words corvane-cli call "" | LC_ALL=C sort | tr '\n' ' ')"
[ "$all_ops" = "$(LC_ALL=C sort "$work/ops" | tr '\n' ' ')" ] || fail "call completion differs from list: $all_ops"

if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
  step "the installed window under Xvfb, its about window on F1"
  cat >"$work/window.sh" <<'EOF'
set -u
/usr/bin/corvane >"$1" 2>&1 &
pid=$!
status=1
if wid="$(timeout 60 xdotool search --sync --onlyvisible --name '^Corvane$' | head -n1)"; then
  sleep 2
  # Real key presses (XTEST) need the focus, which no window manager gives here.
  xdotool windowfocus --sync "$wid"
  xdotool key F1
  # A title outside Latin-1 is read right only in a UTF-8 locale.
  LC_ALL=C.UTF-8 timeout 30 xdotool search --sync --onlyvisible --name '^关于 Corvane$' >/dev/null && status=0
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
EOF
  GSETTINGS_BACKEND=memory xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/window.sh" "$work/window.log" || {
    cat "$work/window.log"
    fail "no about window after F1"
  }
fi

step "purging"
# (A failure before this point purges too, in the exit trap.)
DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -q corvane >"$work/purge.log" 2>&1 || {
  cat "$work/purge.log"
  fail "apt-get purge"
}
installed=""
if dpkg-query -W corvane >/dev/null 2>&1; then fail "dpkg still knows corvane: $(dpkg-query -W -f='${Status}' corvane)"; fi
left=0
while IFS= read -r path; do
  [ "$path" = "/." ] && continue
  [ -e "$path" ] || [ -L "$path" ] || continue
  # A folder that another package owns too stays; the package's own are gone.
  if [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
  echo "left behind: $path" >&2
  left=1
done <"$work/files"
[ "$left" = 0 ] || fail "files of the purged package remain"
echo "ok: corvane_${version}_${arch}.deb checked, installed, run and purged in $(($(date +%s) - t0)) s"
