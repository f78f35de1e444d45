#!/usr/bin/env bash
# The version is written once, in CMakeLists.txt's project(); the package's changelog and
# the software-centre release list must name the same one, and so must a built
# corvane-cli when its path is given.
set -euo pipefail
root="$1"
cli="${2:-}"

version="$(sed -n 's/^project(corvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "FAIL: no project version in CMakeLists.txt"; exit 1; }

status=0
check() {
  if [ "$2" != "$version" ]; then
    echo "FAIL: $1 says '$2', CMakeLists.txt says '$version'"
    status=1
  fi
}
check debian/changelog "$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
# The newest release comes first.
check "the metainfo's newest release" \
  "$(grep -o '<release version="[^"]*"' -m1 "$root/packaging/io.github.halvora.Corvane.metainfo.xml" | cut -d'"' -f2)"
if [ -n "$cli" ]; then
  line="$("$cli" --version)"
  check "corvane-cli --version" "${line#corvane-cli }"
fi
[ "$status" = 0 ] && echo "ok: version $version everywhere"
exit "$status"
