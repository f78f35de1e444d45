#!/usr/bin/env bash
# Builds the Debian package from a copy of the tree, as dpkg-buildpackage -b does, then
# hands it to check.sh (lintian, validators, install, run, purge).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
here="$root/tests/package"

# Under build/, which git ignores: kept after the run for a look at the package and
# its logs, and at a fixed path so that a compiler cache can serve the next run.
work="$root/build/package"
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
t0="$(date +%s)"

bash "$here/version.sh" "$root"
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
arch="$(dpkg --print-architecture)"

# Every library package that the set-up script installs for the build is a build
# dependency of the package (those only the tests use are not).
build_deps="$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$root/debian/control" | grep -o '[a-z0-9][a-z0-9.+-]*' | sort -u)"
for p in $(sed -n '/^PACKAGES=(/,/^)/p' "$root/scripts/setup.sh" | grep -o '[a-z0-9][a-z0-9.+-]*-dev\b'); do
  case "$p" in dpkg-dev | libgtest-dev | libgmock-dev | libclang-rt-*) continue ;; esac
  grep -qx -- "$p" <<<"$build_deps" || fail "$p is in scripts/setup.sh but not in debian/control's Build-Depends"
done

# A copy of the tree without build folders, so the package never sees a local build and
# the working tree gains nothing.
src="$work/corvane-$version"
trap 'rm -rf "$src"' EXIT
mkdir -p "$src"
tar -C "$root" --exclude=./.git --exclude=./build --exclude='./obj-*' --exclude='./debian/.debhelper' \
  --exclude='./debian/corvane' --exclude='./debian/corvane-cli' --exclude='./debian/corvane-server' --exclude='./debian/tmp' --exclude=node_modules -cf - . | tar -C "$src" -xf -

echo "package: building corvane, corvane-cli and corvane-server ${version} (${arch})"
# debhelper builds in parallel only when asked to.
(cd "$src" && dpkg-buildpackage -b -us -uc -j"$(nproc)") >"$work/build.log" 2>&1 || {
  tail -n 60 "$work/build.log"
  fail "dpkg-buildpackage"
}
echo "package: built in $(($(date +%s) - t0)) s"
rm -rf "$src"
trap - EXIT
exec bash "$here/check.sh" "$work"

