#!/usr/bin/env bash
# Installs every Debian package the project needs; quick when nothing is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  nlohmann-json3-dev libre2-dev libglib2.0-dev libgtest-dev libgmock-dev libuchardet-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libcpp-httplib-dev libsodium-dev libssl-dev libsystemd-dev
  libavformat-dev libavcodec-dev libavutil-dev libfontconfig-dev libharfbuzz-dev libfreetype-dev libkissfft-dev
  ffmpeg libnotify-bin xdg-utils espeak-ng sox nginx openssl iproute2 curl
  xvfb xauth xdotool x11-utils imagemagick
  chromium fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core fonts-wqy-microhei
  clang libclang-rt-14-dev
  dpkg-dev debhelper lintian desktop-file-utils appstream librsvg2-bin man-db file
  caddy systemd
)
# Node.js may come from elsewhere (its own npm bundled); only add Debian's when absent.
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Page tests drive the system's Chromium through Playwright's client library.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -f "$root/tests/page/package.json" ] && [ ! -d "$root/tests/page/node_modules/playwright-core" ]; then
  (cd "$root/tests/page" && npm install --no-audit --no-fund --silent)
fi
