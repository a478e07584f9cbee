#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The browser tests of the live page (tests/browser): installs Debian's
# chromium and the pinned playwright-core when missing, builds the library and
# the container with the browser tests registered, and runs them with CTest
# (label "browser"). Screenshots of every screen land in
# <build>/browser-artifacts.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# Looked for as commands, not as packages: a nodejs package that bundles npm
# leaves no npm package installed, and Debian's npm would conflict with it.
missing=()
command -v chromium >/dev/null 2>&1 || missing+=(chromium)
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
# fonts-dejavu-core: the font files of faces.test.mjs.
"$root/scripts/deps.sh" "${missing[@]}" fonts-dejavu-core

# playwright-core and axe-core as the lock file pins them; nothing downloads a browser.
browser_tests="$root/tests/browser"
wanted="$(node -p "const l = require('$browser_tests/package-lock.json').packages;
  ['playwright-core', 'axe-core'].map((p) => l['node_modules/' + p].version).join(' ')")"
installed="$(node -p "['playwright-core', 'axe-core'].map((p) => {
  try { return require('$browser_tests/node_modules/' + p + '/package.json').version } catch { return '' } }).join(' ')")"
if [ "$wanted" != "$installed" ]; then
  (cd "$browser_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi

dir="${FONTSPANEL_BUILD_DIR:-$root/build}-test-browser"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFONTSPANEL_BROWSER_TESTS=ON -DFONTSPANEL_BENCH=OFF \
  -DFONTSPANEL_CHECK_ABI32=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target fontspanel fontspanel-host
echo "=== browser tests ==="
rm -rf "$dir/browser-artifacts"
(cd "$dir" && ctest -L browser --output-on-failure -j2 --timeout 300)
echo "screenshots: $dir/browser-artifacts"
