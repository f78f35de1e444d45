#!/usr/bin/env bash
# Browser host against Debian's headless Chromium, driven by playwright-core.
set -euo pipefail
webhost="$1"
work="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$work"
if ! cmp -s "$here/package.json" "$work/package.json" || [ ! -d "$work/node_modules/playwright-core" ]; then
  cp "$here/package.json" "$work/package.json"
  (cd "$work" && npm install --no-audit --no-fund --silent)
fi
NODE_PATH="$work/node_modules" exec node "$here/webhost_test.js" "$webhost"
