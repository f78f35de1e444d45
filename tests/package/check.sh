#!/usr/bin/env bash
# The built packages as a user gets them: checked by lintian and the desktop and
# AppStream validators, installed into this machine (first the server alone, as on a
# headless machine, then the window), run from the installed files (the server's
# commands, units and a sign-in; the command-line host on a small folder made here;
# the window under Xvfb), then purged, leaving nothing behind. DIR holds the .debs and
# the .changes that run.sh built.
# Installing needs root (CI runs as root); elsewhere sudo -n is tried.
set -euo pipefail
work="$(cd "$1" && pwd)"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
arch="$(dpkg --print-architecture)"
packages=(corvane-cli corvane-server corvane)
deb() { echo "$work/${1}_${version}_${arch}.deb"; }
changes="$work/corvane_${version}_${arch}.changes"

installed=""
server_pid=""
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo -n"; fi
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  if [ -n "$installed" ]; then $SUDO dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true; fi
  rm -rf "$work/home" "$work/run" "$work/in" "$work/out" "$work/deb"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "package: $*"; }
t0="$(date +%s)"

# Each package with a file it must hold; the browser test host is in none.
while read -r package file; do
  [ -f "$(deb "$package")" ] || fail "no $(deb "$package")"
  dpkg-deb -c "$(deb "$package")" >"$work/$package.contents"
  grep -q " \./$file\$" "$work/$package.contents" || fail "$file is not in $package"
done <<'EOF_FILES'
corvane usr/bin/corvane
corvane-cli usr/bin/corvane-cli
corvane-cli usr/share/man/man1/corvane-cli.1.gz
corvane-server usr/bin/corvane-server
corvane-server usr/share/man/man1/corvane-server.1.gz
corvane-server lib/systemd/system/corvane-server.service
corvane-server lib/systemd/system/corvane-server@.service
corvane-server usr/lib/sysusers.d/corvane-server.conf
corvane-server etc/corvane/server.ini
EOF_FILES
if grep -l 'corvane-webhost' "$work"/*.contents; then fail "the browser test host is in a package"; fi
if grep -q 'usr/bin/corvane-cli' "$work/corvane.contents" "$work/corvane-server.contents"; then
  fail "corvane-cli is carried twice"
fi

# A headless machine: neither the server package nor its program needs GTK or WebKit.
for package in corvane-cli corvane-server; do
  depends="$(dpkg-deb -f "$(deb "$package")" Depends)"
  if grep -Eiq 'gtk|webkit|javascriptcore|libsoup|libx11|wayland' <<<"$depends"; then
    fail "$package depends on a desktop library: $depends"
  fi
done
grep -q 'corvane-cli (= ' <<<"$(dpkg-deb -f "$(deb corvane-server)" Depends)" || fail "corvane-server does not depend on corvane-cli"
grep -q 'corvane-cli (= ' <<<"$(dpkg-deb -f "$(deb corvane)" Depends)" || fail "corvane does not depend on corvane-cli"
mkdir -p "$work/deb"
dpkg-deb -x "$(deb corvane-server)" "$work/deb/server"
if objdump -p "$work/deb/server/usr/bin/corvane-server" | grep -Ei 'NEEDED.*(gtk|webkit|javascriptcore|soup|X11|wayland)'; then
  fail "corvane-server is linked against a desktop library"
fi

step "lintian"
# Errors and warnings fail; what remains below them (info, pedantic) is shown.
lintian --fail-on error,warning --display-info --pedantic $([ "$(id -u)" -eq 0 ] && echo --allow-root) "$changes" | tee "$work/lintian.log" ||
  fail "lintian found errors or warnings"

step "desktop-file-validate, appstreamcli validate --no-net"
dpkg-deb -x "$(deb corvane)" "$work/deb/window"
desktop-file-validate "$work/deb/window/usr/share/applications/corvane.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/deb/window/usr/share/metainfo/io.github.halvora.Corvane.metainfo.xml" ||
  fail "appstreamcli validate"
# The screenshot named there is in the tree, at the path its address ends with.
shot="$(grep -o 'raw.githubusercontent.com/[^<]*' "$work/deb/window/usr/share/metainfo/io.github.halvora.Corvane.metainfo.xml" |
  cut -d/ -f5-)"
[ -n "$shot" ] && [ -f "$root/$shot" ] || fail "screenshot '$shot' is not in the tree"
for size in 16 22 24 32 36 48 64 72 96 128 192 256 512; do
  png="$work/deb/window/usr/share/icons/hicolor/${size}x${size}/apps/corvane.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  file "$png" | grep -q "PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done
[ -f "$work/deb/window/usr/share/icons/hicolor/scalable/apps/corvane.svg" ] || fail "no scalable icon"

if [ -n "$SUDO" ] && ! $SUDO true 2>/dev/null; then
  echo "package: not root and no sudo: built and checked, not installed"
  exit 0
fi

for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed\|config-files"; then
    echo "package: purging a $package left installed before this test"
    $SUDO dpkg --purge "$package" >/dev/null
  fi
done
install_debs() {
  installed=yes
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "$@" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    fail "apt-get install $*"
  }
}

step "installing the server alone"
install_debs "$(deb corvane-cli)" "$(deb corvane-server)"
for package in corvane-cli corvane-server; do
  dpkg-query -W -f='${Status}' "$package" | grep -q "install ok installed" || fail "$package is not installed"
done
if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q "installed"; then fail "the server brought the window"; fi

step "corvane-server --help, its units, system user and state folder"
server=/usr/bin/corvane-server
"$server" --help >"$work/server-help" 2>&1 || fail "corvane-server --help: $(cat "$work/server-help")"
# Installed, the units are verified with their manual page too.
out="$(systemd-analyze verify /lib/systemd/system/corvane-server.service /lib/systemd/system/corvane-server@.service 2>&1)" ||
  fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify says: $out"
[ ! -e /etc/systemd/system/multi-user.target.wants/corvane-server.service ] || fail "the system service was enabled"
user="$(getent passwd _corvane)" || fail "no system user _corvane"
[ "$(cut -d: -f6 <<<"$user")" = /var/lib/corvane ] || fail "_corvane's home: $user"
[ "$(stat -c '%U %a' /var/lib/corvane)" = "_corvane 750" ] || fail "/var/lib/corvane: $(stat -c '%U %a' /var/lib/corvane)"
dpkg-query -W -f='${Conffiles}' corvane-server | grep -q ' /etc/corvane/server.ini ' || fail "server.ini is no conffile"

step "the system server: a user added as _corvane, a start, a sign-in, a stop"
# As the README says: the system user, with the state folder its service gets.
as_system() { $SUDO setpriv --reuid=_corvane --regid=_corvane --init-groups --reset-env \
  env STATE_DIRECTORY=/var/lib/corvane "$@"; }
printf '%s\n' 'installed-package-42' | as_system "$server" --config /etc/corvane/server.ini user add alice --password-stdin ||
  fail "user add as _corvane"
as_system "$server" --config /etc/corvane/server.ini user list | grep -qx alice || fail "user list does not name alice"
state="$($SUDO find /var/lib/corvane -type f -user _corvane -perm 600 | head -n1)"
[ -n "$state" ] || fail "no private state file under /var/lib/corvane: $($SUDO find /var/lib/corvane -ls)"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
# Not through the function, so that the server itself is the process started here.
$SUDO setpriv --reuid=_corvane --regid=_corvane --init-groups --reset-env env STATE_DIRECTORY=/var/lib/corvane \
  "$server" --config /etc/corvane/server.ini --listen "127.0.0.1:$port" >"$work/server.log" 2>&1 &
server_pid=$!
answer=""
for _ in $(seq 100); do
  answer="$(curl -sS -o "$work/signin" -w '%{http_code}' -H "Origin: http://127.0.0.1:$port" -H 'Content-Type: application/json' \
    -d '{"name":"alice","password":"installed-package-42","remember":false}' "http://127.0.0.1:$port/api/signin" 2>/dev/null)" &&
    [ "$answer" != 000 ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
[ "$answer" = 200 ] && grep -q '"csrf"' "$work/signin" || fail "sign-in answered $answer: $(cat "$work/signin" "$work/server.log" 2>/dev/null)"
kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=""
[ "$status" = 0 ] || fail "the server ended with status $status on SIGTERM: $(cat "$work/server.log")"

step "installing the window"
install_debs "$(deb corvane)"
dpkg-query -W -f='${Status}' corvane | grep -q "install ok installed" || fail "corvane is not installed"
for package in "${packages[@]}"; do dpkg -L "$package"; done >"$work/files"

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
for page in corvane corvane-cli corvane-server; do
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

# Every command, option and configuration key of the server is in its page.
for word in user add passwd remove list token --admin --password-stdin --config --listen --version --help \
  listen roots readonly_roots tls_cert tls_key trusted_proxies allowed_hosts base_path session_idle_hours \
  corvane-server.service corvane-server@; do
  grep -q -- "$word" "$work/corvane-server.txt" || fail "corvane-server(1) does not name $word"
done
# And every key of the installed example is one the page describes.
for key in $(sed -n 's/^#\([a-z_]*\)=.*/\1/p' /etc/corvane/server.ini); do
  grep -q -- "$key=" "$work/corvane-server.txt" || fail "server.ini's $key is not in corvane-server(1)"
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
DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -q "${packages[@]}" >"$work/purge.log" 2>&1 || {
  cat "$work/purge.log"
  fail "apt-get purge"
}
installed=""
for package in "${packages[@]}"; do
  if dpkg-query -W "$package" >/dev/null 2>&1; then
    fail "dpkg still knows $package: $(dpkg-query -W -f='${Status}' "$package")"
  fi
done
left=0
while IFS= read -r path; do
  [ "$path" = "/." ] && continue
  [ -e "$path" ] || [ -L "$path" ] || continue
  # With merged /usr, /lib and its kind are the system's links to folders, not ours.
  if [ -L "$path" ] && [ -d "$path" ] && [[ "$path" =~ ^/(bin|sbin|lib|lib32|lib64|libx32)$ ]]; then continue; fi
  # A folder that another package owns too stays; the package's own are gone.
  if [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
  echo "left behind: $path" >&2
  left=1
done <"$work/files"
# The system server's state goes with the purge; its system user stays, as Debian's do.
for path in /var/lib/corvane /etc/corvane; do
  if [ -e "$path" ]; then
    echo "left behind: $path" >&2
    left=1
  fi
done
[ "$left" = 0 ] || fail "files of the purged packages remain"
echo "ok: ${packages[*]} ${version} checked, installed, run and purged in $(($(date +%s) - t0)) s"
