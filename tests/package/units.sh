#!/usr/bin/env bash
# The server's systemd units as configured for this build: systemd-analyze verify finds
# nothing to say about either (an unknown or misspelt key is only a warning there, so
# any output fails).
# Usage: units.sh UNITS_DIR SERVER_BINARY
set -euo pipefail
units="$(cd "$1" && pwd)"
server="$(realpath "$2")"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (bash scripts/setup.sh installs systemd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ExecStart names the installed program; here the built one stands in for it (verify
# checks that it is executable). The manual page is not installed yet either.
for unit in corvane-server.service corvane-server@.service; do
  sed "s|^ExecStart=[^ ]*|ExecStart=$server|" "$units/$unit" >"$work/$unit"
  out="$(systemd-analyze verify --man=no "$work/$unit" 2>&1)" || fail "systemd-analyze verify $unit: $out"
  [ -z "$out" ] || fail "systemd-analyze verify $unit says: $out"
done

echo "ok: both units verified"
